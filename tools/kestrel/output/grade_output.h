// Reports of graded scans and of the symbol grade, kept apart from the
// grading itself: each scan's row, the symbol's parameter table, the
// verdict against a minimum grade, the plug-ins' answers for the decoded
// symbol, and the marks that a scan's plot shows.
#pragma once

#include <string>
#include <vector>

#include "grading/grading.h"
#include "grading/plugins.h"
#include "output/profile_output.h"
#include "record/figures.h"

namespace host {

// One parameter as reports show it.
struct grade_row {
    const char *name;  // as the table shows it: "Symbol contrast"
    const char *brief; // as a scan's row shows it: "SC"
    const char *key;   // as JSON names it: "symbol_contrast"
    double value;
    std::string shown; // "81.9 %", "0.901", "pass"
    bool graded;       // false for Rmax and the global threshold
    verify_param_t grade;
};
// One graded scan as the record keeps it and every output shows it: its
// grade and each parameter's, what it decoded or why nothing did, the
// marks of its plot, and a hash of its samples.
struct scan_result {
    double grade = 0;
    char letter = 'F';
    verify_param_t param[VERIFY_PARAMETERS]{};
    double rmax = 0, gt = 0;
    int symbology = VERIFY_NONE;
    bool reversed = false;
    std::string symbol;  // decoded ("]A0KESTREL", ISO 8859-1, may hold NUL), "" when nothing decoded
    std::string failure; // why nothing decoded
    profile_marks marks;
    host::figures figures;      // its dimensional figures and diagnostics
    std::string samples_sha256; // of the samples graded; "" where not known
    bool decoded() const { return !symbol.empty(); }
};
// What the outputs show of a scan the engine graded (without the hash of
// its samples).
scan_result result_of(const verify_scan_t &scan);

// Rmax, the graded parameters and the global threshold of a scan; of a
// symbol, each graded parameter's mean value and mean grade.
std::vector<grade_row> grade_rows(const scan_result &scan);
std::vector<grade_row> grade_rows(const verify_symbol_t &symbol);

// A parameter's short name in a scan's row: "SC", "MOD"...
const char *parameter_brief(int parameter);
// A parameter's name in JSON: "symbol_contrast"...; "" for unknown numbers.
const char *parameter_key(int parameter);

// "3.5 A": a grade to one decimal and its letter.
std::string grade_text(const verify_param_t &grade);
std::string grade_text(double grade);

// One line under a scan's sparkline: its grade, each parameter's grade
// and the decoded symbol or why nothing decoded.
std::string scan_row(const scan_result &scan);
std::string scan_row(const verify_scan_t &scan);
// A scan as a run's text shows it under its line of block characters: its
// row of grades, then the line of its figures and diagnostics where there
// is one.
std::string scan_rows(const scan_result &scan);
// That line and, under it, the scan's dimensional figures and diagnostics
// (scan_figures_row), where it has any.
std::string scan_rows(const verify_scan_t &scan, const figures &f);

// The graded parameters of a scan below `minimum` (a grade_of_letter
// value), as "Modulation 2.3 C".
std::vector<std::string> below_minimum(const verify_scan_t &scan, double minimum);

// What the reflectances are: "calibrated reflectance", or the raw scale of
// an uncalibrated reader.
std::string scale_text(bool calibrated);

// Each module's answer, one line per module ("name  result (code)") with
// its name and text in the terminal's character set below the modules that
// claim the symbol; "No plug-in claims this data." when none does.
std::string answers_text(const std::vector<module_answer> &answers);

// A decoded symbol ("" when none) offered to the plug-ins: their answers,
// or why it was not offered (nothing decoded, the scans that read it
// disagree, no modules).
struct symbol_offer {
    std::string symbol; // the decoded symbol, "" when none
    std::string not_offered;
    std::vector<module_answer> answers;
};
symbol_offer offer_decoded(const std::string &decoded, bool consistent,
                           const std::vector<plugin_module> &modules);

// The symbol grade over the run's scans with its notation, each parameter's
// mean, the symbology and data, and the plug-ins' answers (or why none were
// asked).
std::string symbol_report(const verify_symbol_t &graded, const symbol_offer &offer, const std::string &scale);

// The global threshold, the element edges, the quiet zones, the character
// that limits decodability and the worst defect of a scan, for
// profile_svg: from the scan and its figures as the record keeps them, or
// (without a record) as they are taken from the scan.
profile_marks marks_of(const verify_scan_t &scan, const figures &f);
profile_marks marks_of(const verify_scan_t &scan);
// What the figures add to a plot's marks: whether each quiet zone is wide
// enough, the limiting character and the worst defect.
void mark_figures(profile_marks &m, const figures &f);

} // namespace host
