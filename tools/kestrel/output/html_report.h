// The verification record of one symbol as a self-contained HTML page: the
// verdict with its reasons first, who verified what, the standard and the
// application, the symbol grade (marked where the reflectance is not
// calibrated), the conditions, each parameter's mean, the scans with their
// profiles, the lowest-graded scan's plot, the plug-ins' answers and the
// reader's record; its document id and page numbers on every printed page.
// Ten scans print on one A4 page.
#pragma once

#include <string>

#include "kestrel/kestrel.h"
#include "record/record.h"

namespace host {

struct report_input {
    const verification_record &record;                // everything the report states
    const std::vector<std::vector<uint8_t>> &samples; // each scan's samples, for the profiles
    const readerinfo_t &reader;                       // the reader's record, with its calibration
    const std::string &port;                          // the reader's device
    const history_mark &entry;                        // where the history keeps the record
};

std::string html_report(const report_input &in);

} // namespace host
