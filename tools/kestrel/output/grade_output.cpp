// Reports of graded scans and of the symbol grade: rows, tables, verdicts,
// plug-in answers and plot marks.
#include "output/grade_output.h"

#include <cstdio>

#include "output/figures_text.h"
#include "output/latin1.h"
#include "printed.h"

namespace host {

namespace {

using tools::printed;

std::string percent(double v) { return printed("%.1f %%", 100 * v); }
std::string ratio(double v) { return printed("%.3f", v); }
std::string of_minimum(double v) { return printed("%.2f x minimum", v); }

// How each graded parameter is named and shown, in the engine's order.
struct parameter_form {
    const char *brief;
    const char *key;
    std::string (*shown)(double);
};
const parameter_form forms[VERIFY_PARAMETERS] = {
    {"Decode", "decode", nullptr}, // shown as pass or fail, or as a count of decoded scans
    {"Rmin", "rmin", percent},
    {"SC", "symbol_contrast", percent},
    {"ECmin", "ecmin", percent},
    {"MOD", "modulation", ratio},
    {"Defects", "defects", ratio},
    {"Decodability", "decodability", ratio},
    {"Quiet zones", "quiet_zone", of_minimum}, // the narrower side over its minimum
};

grade_row graded_row(int p, const verify_param_t &param, const std::string &shown) {
    return {verify_parameter_name(p), forms[p].brief, forms[p].key, param.value, shown, true, param};
}

// Parameters graded pass or fail show their letter alone in a scan's row.
bool pass_or_fail(int p) {
    return p == VERIFY_P_DECODE || p == VERIFY_P_RMIN || p == VERIFY_P_ECMIN || p == VERIFY_P_QUIET_ZONE;
}

std::string text_of_symbol(const std::string &symbol) { return latin1_for_terminal(symbol); }

} // namespace

const char *parameter_brief(int parameter) {
    return parameter >= 0 && parameter < VERIFY_PARAMETERS ? forms[parameter].brief : "";
}

const char *parameter_key(int parameter) {
    return parameter >= 0 && parameter < VERIFY_PARAMETERS ? forms[parameter].key : "";
}

std::string grade_text(double grade) { return printed("%.1f ", grade) + verify_grade_letter(grade); }
std::string grade_text(const verify_param_t &grade) { return grade_text(grade.grade); }

scan_result result_of(const verify_scan_t &scan) {
    scan_result r;
    r.grade = scan.grade;
    r.letter = scan.letter;
    for (int p = 0; p < VERIFY_PARAMETERS; p++)
        r.param[p] = scan.param[p];
    r.rmax = scan.rmax;
    r.gt = scan.gt;
    r.symbology = scan.decoded ? scan.symbology : VERIFY_NONE;
    r.reversed = scan.decoded && scan.reversed;
    r.symbol = decoded_symbol(scan);
    r.failure = scan.decoded ? "" : scan.failure;
    r.figures = figures_of(scan);
    r.marks = marks_of(scan, r.figures);
    return r;
}

std::vector<grade_row> grade_rows(const scan_result &scan) {
    std::vector<grade_row> rows;
    rows.push_back({"Rmax", "Rmax", "rmax", scan.rmax, percent(scan.rmax), false, {}});
    for (int p = 0; p < VERIFY_PARAMETERS; p++) {
        const verify_param_t &param = scan.param[p];
        std::string shown = p == VERIFY_P_DECODE ? (scan.decoded() ? "pass" : "fail")
                            : (p == VERIFY_P_DECODABILITY || p == VERIFY_P_QUIET_ZONE) && !scan.decoded()
                                ? "-"
                                : forms[p].shown(param.value);
        rows.push_back(graded_row(p, param, shown));
    }
    rows.push_back({"Global threshold", "GT", "global_threshold", scan.gt, percent(scan.gt), false, {}});
    return rows;
}

std::vector<grade_row> grade_rows(const verify_symbol_t &symbol) {
    std::vector<grade_row> rows;
    for (int p = 0; p < VERIFY_PARAMETERS; p++) {
        const verify_param_t &mean = symbol.mean[p];
        std::string shown = p == VERIFY_P_DECODE ? std::to_string(symbol.decoded_scans) + " of " +
                                                       std::to_string(symbol.scans) + " decoded"
                                                 : forms[p].shown(mean.value);
        rows.push_back(graded_row(p, mean, shown));
    }
    return rows;
}

std::string scan_row(const verify_scan_t &scan) { return scan_row(result_of(scan)); }

std::string scan_rows(const scan_result &scan) {
    std::string figures = scan_figures_row(scan.figures);
    return scan_row(scan) + (figures.empty() ? "" : "    " + latin1_for_terminal(figures) + "\n");
}

std::string scan_rows(const verify_scan_t &scan, const figures &f) {
    scan_result r = result_of(scan);
    r.figures = f;
    return scan_rows(r);
}

std::string scan_row(const scan_result &scan) {
    std::string row = "  grade " + grade_text(scan.grade) + ":";
    for (int p = 0; p < VERIFY_PARAMETERS; p++) {
        const verify_param_t &param = scan.param[p];
        row += std::string(p ? ", " : " ") + forms[p].brief + " " +
               (pass_or_fail(p) ? std::string(1, param.letter) : grade_text(param));
    }
    if (scan.decoded())
        return row + "; " + text_of_symbol(scan.symbol) + (scan.reversed ? " (right to left)\n" : "\n");
    return row + "; not decoded: " + scan.failure + "\n";
}

std::vector<std::string> below_minimum(const verify_scan_t &scan, double minimum) {
    std::vector<std::string> names;
    for (const auto &r : grade_rows(result_of(scan)))
        if (r.graded && r.grade.grade < minimum)
            names.push_back(std::string(r.name) + " " + grade_text(r.grade));
    return names;
}

std::string scale_text(bool calibrated) {
    return calibrated ? "calibrated reflectance" : "uncalibrated: the reader's raw scale, not reflectance";
}

std::string answers_text(const std::vector<module_answer> &answers) {
    std::string out;
    int claimed = 0;
    char line[128];
    for (const auto &[module, a] : answers) {
        snprintf(line, sizeof line, "%-12s %s (%d)\n", module.c_str(), plugin_result_text(a.result),
                 a.result);
        out += line;
        if (a.result != prNotMine) {
            claimed++;
            out +=
                "  name: " + latin1_for_terminal(a.name) + "\n  text: " + latin1_for_terminal(a.text) + "\n";
        }
    }
    if (claimed == 0)
        out += "No plug-in claims this data.\n";
    return out;
}

symbol_offer offer_decoded(const std::string &decoded, bool consistent,
                           const std::vector<plugin_module> &modules) {
    symbol_offer offer;
    offer.symbol = decoded;
    symbol sym;
    std::string error;
    if (offer.symbol.empty())
        offer.not_offered = "Nothing decoded, nothing offered to the plug-ins.";
    else if (!consistent)
        offer.not_offered = "The scans disagree: nothing is offered to the plug-ins.";
    else if (!parse_symbol(offer.symbol, sym, error))
        offer.not_offered = "The decoded symbol is not offered: " + error;
    else if (modules.empty())
        offer.not_offered = "No plug-in modules to offer " + text_of_symbol(offer.symbol) + " to.";
    else
        offer.answers = offer_all(modules, sym);
    return offer;
}

std::string symbol_report(const verify_symbol_t &graded, const symbol_offer &offer,
                          const std::string &scale) {
    char line[192];
    std::string out = "Symbol grade " + grade_text(graded.grade) + " over " + std::to_string(graded.scans) +
                      (graded.scans == 1 ? " scan" : " scans") + " (" + scale + "): " + graded.notation +
                      "\n";
    if (graded.failure[0])
        out += "  " + std::string(graded.failure) + "\n";
    snprintf(line, sizeof line, "  %-18s %-18s %s\n", "Parameter", "Mean value", "Mean grade");
    out += line;
    for (const auto &r : grade_rows(graded)) {
        snprintf(line, sizeof line, "  %-18s %-18s %s\n", r.name, r.shown.c_str(),
                 grade_text(r.grade).c_str());
        out += line;
    }
    if (!offer.symbol.empty()) {
        snprintf(line, sizeof line, "  %-18s %s, X = %.2f samples", "Symbology",
                 verify_symbology_name(graded.symbology), graded.module);
        out += line;
        if (graded.x_mm > 0)
            out += printed(" (%.3f mm)", graded.x_mm);
        snprintf(line, sizeof line, "\n  %-18s ", "Data");
        out += line + text_of_symbol(offer.symbol) + "\n";
    }
    if (!offer.not_offered.empty())
        return out + offer.not_offered + "\n";
    return out + "Plug-in answers for " + text_of_symbol(offer.symbol) + ":\n" + answers_text(offer.answers);
}

profile_marks marks_of(const verify_scan_t &scan, const figures &f) {
    profile_marks m;
    m.shown = scan.param[VERIFY_P_SC].value > 0;
    m.threshold = scan.gt;
    for (int i = 0; i + 1 < scan.element_count; i++)
        m.edges.push_back(scan.element[i].end);
    if (scan.decoded)
        for (int side = 0; side < 2; side++)
            m.quiet_zones.push_back(
                {scan.quiet_start[side], scan.quiet_end[side], scan.quiet_required[side], false});
    mark_figures(m, f);
    return m;
}

void mark_figures(profile_marks &m, const figures &f) {
    for (size_t side = 0; side < m.quiet_zones.size() && side < 2; side++)
        m.quiet_zones[side].ok = f.dimensions.quiet[side].ok;
    const diagnostic_figures &g = f.diagnostics;
    m.limit.reset();
    m.defect.reset();
    if (g.has_limit && g.limit_start >= 0)
        m.limit = profile_marks::span{g.limit_start, g.limit_end, latin1_shown_in_utf8(limit_key(g))};
    if (g.has_defect && g.defect_at >= 0)
        m.defect = profile_marks::point{g.defect_at, latin1_shown_in_utf8(defect_key(g))};
}

profile_marks marks_of(const verify_scan_t &scan) { return marks_of(scan, figures_of(scan)); }

} // namespace host
