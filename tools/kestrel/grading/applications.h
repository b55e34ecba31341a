// The requirements a verification is judged against: a minimum symbol
// grade (--min-grade) and the GS1 applications' presets (--application),
// each with its symbologies, X-dimension range, quality bands (grade,
// aperture and light by X-dimension) and data rule. Where each value comes
// from is in docs/applications.md.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/args.h"
#include "grading/gs1_data.h"

namespace host {

// The edition of the grading method the verifier engine follows
// (docs/verify.md): the fractional grades of its 2016 edition.
extern const char grading_standard[];

// The grade, aperture and light an application asks of symbols whose
// X-dimension is at least `from_mm`.
struct quality_band {
    double from_mm;
    double grade;
    int aperture; // reference number: the diameter in mils
};

struct application_preset {
    const char *name;     // as --application takes it: "gs1-retail"
    const char *title;    // "GS1 retail point of sale"
    const char *table;    // where the values stand: "GS1 General Specifications 5.12.3.1, table 1"
    const char *symbols;  // "EAN-13, EAN-8, UPC-A, UPC-E"
    unsigned symbologies; // the engine's symbologies (VERIFY_MASK bits) that carry it
    double x_min_mm, x_target_mm, x_max_mm;
    std::vector<quality_band> bands; // by X-dimension, lowest first
    int light_nm;                    // peak wavelength of the light
    int light_tolerance_nm;          // a reader's light this far from it counts as it
    gs1::finding (*data_rule)(const std::string &symbol);
    const char *data_text; // what the data rule checks, for the listing
    const char *sources;   // the sources of the values, short
    const char *open;      // what no source settled and was chosen, "" when nothing
};

// Every preset, in the order --application help lists them.
const std::vector<application_preset> &application_presets();
// The preset of a name, or nullptr.
const application_preset *find_application(const std::string &name);
// The listing of --application help: each preset with its values and sources.
std::string applications_help();

// An X-dimension in mm to the thousandth, as the tables give X and as it is
// compared with them.
double x_as_tables_give(double x_mm);

// The quality band of an X-dimension in mm; with x_mm 0 (not known) the
// band of the smallest X-dimension, whose grade is the highest asked.
const quality_band &band_of(const application_preset &app, double x_mm);
// Whether the preset's bands differ in grade or aperture, so that they
// depend on the X-dimension.
bool bands_differ(const application_preset &app);

// --min-grade and --application as given.
struct requirements {
    std::optional<double> min_grade; // a grade 0.0 to 4.0 (a letter's lowest grade)
    std::string min_grade_given;     // as typed: "1.5", "B"
    const application_preset *application = nullptr;
    bool any() const { return min_grade.has_value() || application != nullptr; }
};

// --min-grade GRADE (a decimal grade 0.0 to 4.0 with at most one decimal,
// or a letter A, B, C, D, F in either case) and --application NAME. False
// with the reason of the bad use.
extern const option_group requirement_options;
bool take_requirements(const parsed_args &args, requirements &out, std::string &error);

// "1.5" or "2.5 (B)": a required grade as the outputs show it.
std::string required_grade_text(double grade, const std::string &given = "");

} // namespace host
