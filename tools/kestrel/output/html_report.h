// The verification report of one symbol as a self-contained HTML page:
// the reader and its calibration, the symbol grade in the standard's
// notation, each parameter's mean, the scans in a table with their
// profiles, the lowest-graded scan's plot, the decoded data and the
// plug-ins' answers. It prints on one A4 page per symbol.
#pragma once

#include <ctime>
#include <string>

#include "grading/grading.h"
#include "kestrel/kestrel.h"
#include "output/grade_output.h"

namespace host {

struct report_input {
    const readerinfo_t &record;
    const std::string &port; // the reader's device
    const graded_run &run;   // the scans, their samples and grades
    const verify_symbol_t &symbol;
    const symbol_offer &offer;
    bool calibrated;
    std::string generator; // "kestrel 1.0.0"
    time_t created;
    std::string interruption = ""; // "interrupted after 4 of 10 scans" for a run cut short
};

std::string html_report(const report_input &in);

} // namespace host
