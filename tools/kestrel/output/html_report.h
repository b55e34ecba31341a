// The verification record of one symbol as a self-contained HTML page: the
// verdict with its reasons first, who verified what, the standard and the
// application, the symbol grade (marked where the reflectance is not
// calibrated), the conditions, each parameter's mean, the scans with their
// profiles, the lowest-graded scan's plot, the plug-ins' answers and the
// reader's record; its document id and page numbers on every printed page.
// Ten scans print on one A4 page.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "grading/grading.h"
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

// A record of a symbol graded from a file, as the report shows it.
struct file_page {
    const verification_record &record;
    const graded_run &run;    // the scan lines' profiles and elements
    std::string uncalibrated; // what uncalibrated values are, short: "linear grey"
    std::string picture;      // the image with the outline and lines (<svg>), "" for none
    std::string source_title; // "File a.png"
    std::vector<std::pair<std::string, std::string>> source_facts; // the file's facts, by name
    history_mark entry{};                                          // where the history keeps the record
};

// One record's part of a report of several, rendered at once so that the
// graded scans it shows need not be kept: its title, the style of its
// pages (their margins name its document id) and its section. `number`
// tells the records apart, 1 the first.
struct report_section {
    std::string title, page_style, html;
};
report_section file_report_section(const file_page &page, size_t number);

// The report of the sections, in order, with a note above them (why the
// run ended early, "" for none) and after them the files that could not
// be graded, each with its reason.
std::string html_report(const std::vector<report_section> &sections, const std::string &note = "",
                        const std::vector<std::pair<std::string, std::string>> &not_graded = {});

} // namespace host
