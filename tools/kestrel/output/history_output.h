// The history as the history command shows it: the list as a table and as
// JSON, the export as CSV, what grading an entry again changed, and what
// the check of the chain found.
#pragma once

#include <string>
#include <vector>

#include "history/history.h"
#include "output/json_output.h"
#include "record/record.h"

namespace host {

// One row per entry under a header: id, time (local), command, verdict,
// symbol grade, job, lot and the decoded data.
std::string history_table(const std::vector<history::entry_summary> &entries);
// An entry's summary under its names, texts in UTF-8.
json summary_json(const history::entry_summary &e);

// The export as CSV (RFC 4180: every field quoted where it holds a comma,
// a quote or a line break), one row per symbol under the header, in UTF-8
// with data's control characters as \xNN.
std::string history_csv(const std::vector<history::entry_summary> &entries);

// One difference between the record as kept and as graded again.
struct change {
    std::string what;     // "scan 3 Modulation", "symbol grade", "verdict"
    std::string recorded; // as the record shows it
    std::string now;
};

// What grading again changed, parameter by parameter: each scan's grade,
// parameters and decoded data, the symbol's grade, means, data and
// X-dimension, and the verdict with each requirement's outcome.
std::vector<change> record_changes(const verification_record &recorded, const verification_record &now);
// The changes as a table, or "no change".
std::string changes_text(long long id, const verification_record &recorded, const verification_record &now,
                         const std::vector<change> &changes);

// What the check of the chain found, as lines.
std::string chain_text(const std::string &path, const history::chain_report &report);
json chain_json(const history::chain_report &report);

} // namespace host
