// The history command's outputs: the list, the export, the changes found by
// grading again, and the check of the chain.
#include "output/history_output.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "output/grade_output.h"
#include "output/latin1.h"
#include "output/verification_text.h"

namespace host {

namespace {

// Characters, not bytes, so that UTF-8 texts line up.
size_t shown_width(const std::string &utf8) {
    size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Rows of cells as columns two spaces apart, each padded to its widest
// cell; the last column is not padded.
std::string columns(const std::vector<std::vector<std::string>> &rows, const std::string &indent = "") {
    std::vector<size_t> width;
    for (const auto &r : rows)
        for (size_t c = 0; c < r.size(); c++) {
            width.resize(std::max(width.size(), r.size()));
            width[c] = std::max(width[c], shown_width(r[c]));
        }
    std::string out;
    for (const auto &r : rows) {
        std::string line = indent;
        for (size_t c = 0; c < r.size(); c++) {
            line += r[c];
            if (c + 1 < r.size())
                line += std::string(width[c] - shown_width(r[c]) + 2, ' ');
        }
        out += line + "\n";
    }
    return out;
}

std::string or_dash(const std::string &s) { return s.empty() ? "-" : s; }

std::string joined(const std::vector<std::string> &parts, const char *between) {
    std::string out;
    for (const auto &p : parts)
        out += (out.empty() ? "" : between) + p;
    return out;
}

// A field as a spreadsheet must take it: quoted where it holds a comma, a
// quote or a line break, and with an apostrophe before a first character
// that would make a spreadsheet read the field as a formula (an operator's
// note "=..." or symbol data "+1-2" would run or turn into a number).
// The JSON output keeps every value as it is.
std::string csv_field(const std::string &s) {
    bool formula = !s.empty() && std::string_view("=+-@\t\r").find(s.front()) != std::string_view::npos;
    std::string text = formula ? "'" + s : s;
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// A parameter as a report shows it: its value, and its grade where graded.
std::string row_text(const grade_row &r) { return r.graded ? r.shown + " " + grade_text(r.grade) : r.shown; }

std::string scan_data_text(const scan_result &s) {
    return s.decoded() ? latin1_for_terminal(s.symbol) + (s.reversed ? " (right to left)" : "")
                       : "not decoded: " + s.failure;
}

void compare(std::vector<change> &out, const std::string &what, const std::string &recorded,
             const std::string &now) {
    if (recorded != now)
        out.push_back({what, recorded, now});
}

std::string symbol_grade_text(const verify_symbol_t &s) {
    return grade_text(s.grade) + " (" + s.notation + ")";
}

std::string symbol_data_text(const verification_record &r) {
    if (r.offer.symbol.empty())
        return "nothing decoded";
    return latin1_for_terminal(r.offer.symbol) + (r.symbol.consistent ? "" : " (the scans disagree)");
}

} // namespace

std::string history_table(const std::vector<history::entry_summary> &entries) {
    std::vector<std::vector<std::string>> rows = {
        {"ID", "TIME", "COMMAND", "VERDICT", "GRADE", "JOB", "LOT", "DATA"}};
    for (const auto &e : entries) {
        std::vector<std::string> grades, data;
        for (const auto &s : e.symbols) {
            grades.push_back(s.notation.empty() ? grade_text(s.grade) : s.notation);
            data.push_back(s.identifier.empty() ? "nothing decoded"
                                                : latin1_for_terminal(s.identifier + s.data));
        }
        rows.push_back({std::to_string(e.id), local_time_text(e.time), e.command,
                        history::verdict_text(e.verdict), or_dash(joined(grades, ", ")), or_dash(e.job),
                        or_dash(e.lot), or_dash(joined(data, ", "))});
    }
    return columns(rows);
}

json summary_json(const history::entry_summary &e) {
    json symbols = json::array();
    for (const auto &s : e.symbols)
        symbols.push_back({{"symbology", s.symbology},
                           {"identifier", s.identifier},
                           {"data", latin1_to_utf8(s.data)},
                           {"grade", s.grade},
                           {"letter", std::string(1, s.letter)},
                           {"notation", s.notation}});
    return {{"id", e.id},
            {"time", history::utc_text(e.time)},
            {"operator", e.operator_name},
            {"job", e.job},
            {"lot", e.lot},
            {"product", e.product},
            {"note", e.note},
            {"command", e.command},
            {"source", history::source_text(e.source)},
            {"verdict", history::verdict_text(e.verdict)},
            {"reasons", e.reasons},
            {"symbols", symbols},
            {"hash", e.hash}};
}

std::string history_csv(const std::vector<history::entry_summary> &entries) {
    std::vector<std::string> header = history::export_header();
    size_t data_column = std::find(header.begin(), header.end(), "data") - header.begin();
    auto line = [&](const std::vector<std::string> &fields) {
        std::string out;
        for (size_t k = 0; k < fields.size(); k++)
            out += (k ? "," : "") + csv_field(k == data_column ? latin1_shown_in_utf8(fields[k]) : fields[k]);
        return out + "\r\n";
    };
    std::string out = line(header);
    for (const auto &r : history::export_rows(entries))
        out += line(r);
    return out;
}

std::vector<change> record_changes(const verification_record &recorded, const verification_record &now) {
    std::vector<change> out;
    compare(out, "scans", std::to_string(recorded.scans.size()), std::to_string(now.scans.size()));
    for (size_t k = 0; k < std::min(recorded.scans.size(), now.scans.size()); k++) {
        const scan_result &a = recorded.scans[k], &b = now.scans[k];
        std::string scan = "scan " + std::to_string(k + 1) + " ";
        compare(out, scan + "grade", grade_text(a.grade), grade_text(b.grade));
        std::vector<grade_row> ra = grade_rows(a), rb = grade_rows(b);
        for (size_t p = 0; p < ra.size(); p++)
            compare(out, scan + ra[p].name, row_text(ra[p]), row_text(rb[p]));
        compare(out, scan + "data", scan_data_text(a), scan_data_text(b));
    }
    compare(out, "symbol grade", symbol_grade_text(recorded.symbol), symbol_grade_text(now.symbol));
    std::vector<grade_row> ma = grade_rows(recorded.symbol), mb = grade_rows(now.symbol);
    for (size_t p = 0; p < ma.size(); p++)
        compare(out, std::string("symbol ") + ma[p].name + " (mean)", row_text(ma[p]), row_text(mb[p]));
    compare(out, "symbol data", symbol_data_text(recorded), symbol_data_text(now));
    compare(out, "symbol failure", or_dash(recorded.symbol.failure), or_dash(now.symbol.failure));
    compare(out, "X-dimension", x_dimension_text(recorded, true), x_dimension_text(now, true));
    compare(out, "verdict", recorded.result.summary(), now.result.summary());
    // Each requirement by its name, in the order the record lists them.
    std::vector<std::string> names;
    for (const auto *v : {&recorded.result, &now.result})
        for (const auto &c : v->checks)
            if (std::find(names.begin(), names.end(), c.requirement) == names.end())
                names.push_back(c.requirement);
    auto judged = [](const verdict &v, const std::string &name) -> std::string {
        for (const auto &c : v.checks)
            if (c.requirement == name)
                return std::string(outcome_name(c.result)) + ": " + c.text;
        return "-";
    };
    for (const auto &name : names)
        compare(out, "requirement " + name, judged(recorded.result, name), judged(now.result, name));
    return out;
}

std::string changes_text(long long id, const verification_record &recorded, const verification_record &now,
                         const std::vector<change> &changes) {
    std::string out = "Entry " + std::to_string(id) + " graded again: " + std::to_string(now.scans.size()) +
                      (now.scans.size() == 1 ? " scan" : " scans") + " by engine " + now.engine +
                      " (recorded by engine " + recorded.engine + ", " + recorded.generator + ")\n";
    if (changes.empty())
        return out + "no change\n";
    std::vector<std::vector<std::string>> rows = {{"What", "Recorded", "Now"}};
    for (const auto &c : changes)
        rows.push_back({c.what, c.recorded, c.now});
    return out + columns(rows, "  ") + std::to_string(changes.size()) +
           (changes.size() == 1 ? " change\n" : " changes\n");
}

std::string chain_text(const std::string &path, const history::chain_report &report) {
    std::vector<std::vector<std::string>> rows = {{"Entries", std::to_string(report.entries)}};
    rows.push_back({"Chain", report.intact ? "intact" : "broken: " + report.problem});
    if (report.first_bad > 0)
        rows.push_back({"First entry changed or removed", std::to_string(report.first_bad)});
    rows.push_back({"Head file", report.head_id < 0    ? "not read"
                                 : report.head_id == 0 ? "names no entry"
                                                       : "names entry " + std::to_string(report.head_id)});
    if (!report.note.empty())
        rows.push_back({"Note", report.note});
    return "History database " + path + "\n" + columns(rows, "  ");
}

json chain_json(const history::chain_report &report) {
    return {{"intact", report.intact},
            {"entries", report.entries},
            {"first_bad", report.first_bad > 0 ? json(report.first_bad) : json(nullptr)},
            {"problem", report.problem.empty() ? json(nullptr) : json(report.problem)},
            {"head_entry", report.head_id >= 0 ? json(report.head_id) : json(nullptr)},
            {"note", report.note.empty() ? json(nullptr) : json(report.note)}};
}

} // namespace host
