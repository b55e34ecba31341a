// The verdict: a graded symbol judged against the requirements, each
// requirement met, failed or not checked (with why), so that no
// requirement passes unseen. Computed once; every output renders it.
#pragma once

#include <string>
#include <vector>

#include "grading/applications.h"
#include "kestrel/verify.h"

namespace host {

// What was measured, as the verdict needs it.
struct measurement {
    const verify_symbol_t *symbol = nullptr; // the symbol grade over the scans
    bool calibrated = false;                 // reflectance through a calibration, not a raw scale
    int light_nm = 0; // the light's peak wavelength; 0 unknown, VERIFY_WHITE_LIGHT white
    int aperture = 0; // aperture reference number; 0 when not known
    double x_mm = 0;  // the X-dimension in mm; 0 when no scale is known
    // Why the aperture or the X-dimension in mm is not known, for the
    // verdict's words: "the reader's aperture was not given (--aperture)".
    std::string aperture_unknown = "the aperture is not known";
    std::string x_unknown = "no scale is known";
    // What the values are when they are not calibrated reflectance.
    std::string uncalibrated = "the reader's raw scale";
};

enum class outcome { met, failed, not_checked };

// One requirement as judged.
struct check {
    std::string requirement; // "symbol grade", "X-dimension", "aperture", "light"...
    std::string required;    // "at least 1.5", "0.264 to 0.660 mm"
    std::string found;       // "1.4", "0.331 mm", "not known"
    outcome result = outcome::not_checked;
    std::string text; // the whole sentence: "symbol grade 1.4 is below the 1.5 required"
};

// The verdict's state: no requirement given, every requirement met, one or
// more failed, or none failed but one or more could not be checked.
enum class verdict_state { none, pass, fail, not_checked };

struct verdict {
    verdict_state state = verdict_state::none;
    std::string against; // "gs1-retail", "a symbol grade of 1.5", "" for none
    std::vector<check> checks;
    // The texts of the checks of one outcome, in order.
    std::vector<std::string> texts(outcome o) const;
    // "meets gs1-retail", "does not meet gs1-retail", "meets what was
    // checked of gs1-retail, not all could be checked", "graded, no
    // requirement given".
    std::string summary() const;
};

// The least number of scans over which the standard takes a symbol grade.
constexpr int standard_scans = 10;

verdict judge(const requirements &req, const measurement &m);

// "pass", "fail", "not checked", "none": the state as the JSON document and
// the history name it.
const char *verdict_state_name(verdict_state s);
const char *outcome_name(outcome o); // "met", "failed", "not checked"

// The exit status of a verdict: 0 for none and pass, status_not_met for a
// failure, status_not_checked when something could not be checked.
int verdict_status(const verdict &v);

} // namespace host
