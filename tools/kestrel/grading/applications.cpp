// The GS1 applications' presets and the --min-grade and --application
// options. The values and their sources: docs/applications.md.
#include "grading/applications.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "grading/grading.h"
#include "help_text.h"
#include "kestrel/verify.h"
#include "numbers.h"
#include "printed.h"

namespace host {

const char grading_standard[] = "ISO/IEC 15416:2016";

namespace {

using tools::printed;

std::string two_digits(int n) { return printed("%02d", n); }

} // namespace

const std::vector<application_preset> &application_presets() {
    // Every preset asks for light of 660 nm; verifier makers quote the
    // scanners' light as 660 nm give or take 10, which is taken as the
    // tolerance (no table states one).
    static const std::vector<application_preset> presets = {
        {"gs1-retail",
         "GS1 retail point of sale",
         "GS1 General Specifications 5.12.3.1, symbol specification table 1",
         "EAN-13, EAN-8, UPC-A, UPC-E (add-ons allowed)",
         VERIFY_MASK(VERIFY_EAN_UPC),
         0.264,
         0.330,
         0.660,
         {{0, 1.5, 6}},
         660,
         10,
         gs1::retail_symbol,
         "]E0 13 digits, ]E4 8 digits or ]E3 13 and an add-on; the GTIN's check digit",
         "X range: GS1 Sweden and GS1 Ireland size guides; 1.5/06/660: GS1 verification guides, the "
         "6-mil aperture of EAN/UPC in verifier manuals",
         ""},
        {"gs1-itf14",
         "GS1 ITF-14 in general distribution",
         "GS1 General Specifications 5.12.3.2, symbol specification table 2",
         "ITF-14",
         VERIFY_MASK(VERIFY_ITF),
         0.495,
         0.495,
         1.016,
         {{0, 1.5, 10}, {0.635, 0.5, 20}},
         660,
         10,
         gs1::itf14_symbol,
         "]I0 or ]I1 and 14 digits (]I3 and 13); the GTIN-14's check digit",
         "X range: GS1 Sweden size guide, REA verifier manual; 1.5/10/660 below X 0.635 mm and 0.5/20/660 "
         "from "
         "it: the General Specifications as packagingnews.net quotes them, GS1 New Zealand",
         "the band from X 0.635 mm is quoted for symbols printed on corrugated board; it is applied to every "
         "symbol from that X, and an unknown X asks the stricter 1.5"},
        {"gs1-128",
         "GS1-128 in general distribution and on logistic labels",
         "GS1 General Specifications 5.12.3.2, symbol specification table 2",
         "GS1-128",
         VERIFY_MASK(VERIFY_CODE128),
         0.495,
         0.495,
         1.016,
         {{0, 1.5, 10}},
         660,
         10,
         gs1::gs1_128_symbol,
         "]C1 (FNC1 first) and GS1 element strings: known identifiers, lengths, digits, check digits, dates",
         "X range: GS1 Sweden size guide, REA verifier manual (the same as ITF-14's)",
         "no source at hand gives GS1-128's quality in table 2; 1.5/10/660, that of ITF-14 at the same X, is "
         "taken"},
        {"gs1-databar",
         "GS1 DataBar Omnidirectional at the retail point of sale",
         "GS1 General Specifications 5.12.3.1, symbol specification table 1",
         "GS1 DataBar Omnidirectional",
         VERIFY_MASK(VERIFY_DATABAR),
         0.264,
         0.330,
         0.660,
         {{0, 1.5, 6}},
         660,
         10,
         gs1::databar_symbol,
         "]e0, (01) and a GTIN-14 with its check digit",
         "zint's default X for DataBar (0.33 mm, 'table 1'); quality notation: the General Specifications",
         "no source at hand gives table 1's DataBar row: the X range and 1.5/06/660 of EAN/UPC at the point "
         "of sale, read by the same scanners, are taken"},
    };
    return presets;
}

const application_preset *find_application(const std::string &name) {
    for (const auto &p : application_presets())
        if (name == p.name)
            return &p;
    return nullptr;
}

double x_as_tables_give(double x_mm) { return std::round(x_mm * 1000) / 1000; }

const quality_band &band_of(const application_preset &app, double x_mm) {
    const quality_band *band = &app.bands.front();
    for (const auto &b : app.bands)
        if (x_mm > 0 && x_as_tables_give(x_mm) >= b.from_mm - 1e-9)
            band = &b;
    return *band;
}

bool bands_differ(const application_preset &app) {
    for (const auto &b : app.bands)
        if (b.grade != app.bands.front().grade || b.aperture != app.bands.front().aperture)
            return true;
    return false;
}

std::string applications_help() {
    std::string text =
        "Applications (--application NAME), the values of the GS1 symbol specification tables:\n";
    for (const auto &p : application_presets()) {
        text += "\n" + std::string(p.name) + "  " + p.title + ": " + p.symbols + "\n";
        text += "  " + std::string(p.table) + "\n";
        text += "  X-dimension " + printed("%.3f", p.x_min_mm) + " to " + printed("%.3f", p.x_max_mm) +
                " mm (target " + printed("%.3f", p.x_target_mm) + ")\n";
        for (size_t k = 0; k < p.bands.size(); k++) {
            const quality_band &b = p.bands[k];
            std::string from = p.bands.size() == 1 ? ""
                               : k + 1 < p.bands.size()
                                   ? "X below " + printed("%.3f", p.bands[k + 1].from_mm) + " mm: "
                                   : "X from " + printed("%.3f", b.from_mm) + " mm: ";
            text += "  " + from + "symbol grade at least " + printed("%.1f", b.grade) + ", aperture " +
                    two_digits(b.aperture) + ", light " + std::to_string(p.light_nm) + " nm (" +
                    std::to_string(p.light_nm - p.light_tolerance_nm) + " to " +
                    std::to_string(p.light_nm + p.light_tolerance_nm) + "): " + printed("%.1f", b.grade) +
                    "/" + two_digits(b.aperture) + "/" + std::to_string(p.light_nm) + "\n";
        }
        text += tools::help_entry("  data:", p.data_text, 11);
        text += tools::help_entry("  sources:", p.sources, 11);
        if (p.open[0])
            text += tools::help_entry("  open:", p.open, 11);
    }
    return text + "\nThe sources in full: docs/applications.md.\n";
}

const option_group requirement_options = {
    {"min-grade", 0, "GRADE",
     "the symbol grade required: a grade 0.0 to 4.0 (1.5) or a letter A, B, C, D (its lowest grade); the "
     "verdict and the exit status tell whether the symbol meets it"},
    {"application", 0, "NAME",
     "judge the symbol by a GS1 application's requirements: grade, aperture, light, X-dimension, "
     "symbology and data (gs1-retail, gs1-itf14, gs1-128, gs1-databar; 'help' lists their values)"},
};

bool take_requirements(const parsed_args &args, requirements &out, std::string &error) {
    out = requirements{};
    if (args.has("min-grade")) {
        std::string given = args.last("min-grade");
        double grade = grade_of_letter(given);
        if (grade < 0 && tools::parse_double(given, 0, 4, grade) &&
            std::fabs(grade * 10 - std::round(grade * 10)) > 1e-9)
            grade = -1; // grades have one decimal
        if (grade < 0) {
            error = "bad --min-grade '" + given +
                    "' (a grade from 0.0 to 4.0 with one decimal, or a letter A, B, C, D or F)";
            return false;
        }
        out.min_grade = std::round(grade * 10) / 10;
        out.min_grade_given = given;
    }
    if (args.has("application")) {
        std::string name = args.last("application");
        out.application = find_application(name);
        if (!out.application) {
            std::string names;
            for (const auto &p : application_presets())
                names += (names.empty() ? "" : ", ") + std::string(p.name);
            error = "bad --application '" + name + "' (one of: " + names + "; help lists them)";
            return false;
        }
    }
    return true;
}

std::string required_grade_text(double grade, const std::string &given) {
    std::string text = printed("%.1f", grade);
    if (given.size() == 1 && grade_of_letter(given) >= 0)
        text += std::string(" (") + (char)std::toupper((unsigned char)given[0]) + ")";
    return text;
}

} // namespace host
