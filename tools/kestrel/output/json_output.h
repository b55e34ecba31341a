// The run's JSON document (--json): one per run, filled by the command and
// written when the program ends, with its exit status and error.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "grading/plugins.h"
#include "kestrel/kestrel.h"
#include "output/grade_output.h"

namespace host {

using json = nlohmann::ordered_json;

// The document being filled; starts as {"command": ...}.
json &report();
void report_begin(const std::string &command);
// Adds "status" and, when it is not 0, "error", then writes the document.
std::string report_text(int status, const std::string &error);

// The record's fields under their names, texts in UTF-8, and "calibrated".
json record_json(const readerinfo_t &rec);
// A reader: its id, port and record.
json reader_json(int id, const std::string &port, const readerinfo_t &rec);
// A scan's graded parameters, their grades and letters, the scan grade, and
// the decoded symbol or why nothing decoded.
json grade_json(const verify_scan_t &scan);
// The symbol grade: its notation, each parameter's mean, the decoded symbol
// and the plug-ins' answers for it.
json symbol_json(const verify_symbol_t &graded, const symbol_offer &offer);
// Each module's answer: module, result, verdict, name and text in UTF-8.
json answers_json(const std::vector<module_answer> &answers);

} // namespace host
