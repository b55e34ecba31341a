// The verdict on a graded symbol: each requirement met, failed or not
// checked, and the state they give together.
#include "grading/verdict.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "output/output.h"
#include "printed.h"

namespace host {

namespace {

using tools::printed;

std::string grade1(double g) { return printed("%.1f", g); }
std::string mm3(double v) { return printed("%.3f", v); }
std::string aperture_text(int a) { return printed("%02d", a); }

check make(const char *requirement, std::string required, std::string found, outcome result,
           std::string text) {
    return {requirement, std::move(required), std::move(found), result, std::move(text)};
}

// The symbology and the data, by the application's rule.
void judge_symbol(const application_preset &app, const verify_symbol_t &s, std::vector<check> &out) {
    std::string symbol(s.symbol, (size_t)std::max(0, s.symbol_length));
    if (s.symbology == VERIFY_NONE) {
        out.push_back(make("symbology", app.symbols, "nothing decoded", outcome::failed,
                           "symbology: nothing decoded, " + std::string(app.symbols) + " required"));
        out.push_back(make("data", app.data_text, "nothing decoded", outcome::failed,
                           "data: nothing decoded to check"));
        return;
    }
    std::string name = verify_symbology_name(s.symbology);
    if (!(app.symbologies & VERIFY_MASK(s.symbology))) {
        out.push_back(make("symbology", app.symbols, name, outcome::failed,
                           "symbology " + name + " is not one of " + app.name + "'s: " + app.symbols));
        return;
    }
    out.push_back(make("symbology", app.symbols, name, outcome::met, "symbology " + name));
    if (!s.consistent) {
        out.push_back(make("data", app.data_text, "scans disagree", outcome::failed,
                           "data: the scans decoded to different data"));
        return;
    }
    gs1::finding broken = app.data_rule(symbol);
    if (broken.empty())
        out.push_back(make("data", app.data_text, "as the rules ask", outcome::met,
                           std::string("data keeps ") + app.name + "'s rules"));
    else
        out.push_back(make("data", app.data_text, broken, outcome::failed, "data: " + broken));
}

void judge_grade(const requirements &req, const measurement &m, std::vector<check> &out) {
    const verify_symbol_t &s = *m.symbol;
    double required = req.min_grade.value_or(0);
    std::string required_text = required_grade_text(required, req.min_grade_given), band_note;
    if (req.application) {
        const quality_band &band = band_of(*req.application, m.x_mm);
        if (!req.min_grade || band.grade > required) {
            required = band.grade;
            required_text = grade1(required);
            if (bands_differ(*req.application) && m.x_mm <= 0)
                band_note = " (the X-dimension is not known: the strictest band's)";
        }
    }
    std::string found = grade1(s.grade);
    std::string why = s.failure[0] ? " (" + std::string(s.failure) + ")" : "";
    if (s.grade + 1e-9 >= required)
        out.push_back(
            make("symbol grade", "at least " + required_text, found, outcome::met,
                 "symbol grade " + found + ", at least " + required_text + " required" + band_note));
    else
        out.push_back(
            make("symbol grade", "at least " + required_text, found, outcome::failed,
                 "symbol grade " + found + " is below the " + required_text + " required" + band_note + why));

    // The grade is the standard's only over enough scans, and a grade
    // measures reflectance only through a calibration.
    std::string scans = std::to_string(s.scans);
    if (s.scans >= standard_scans)
        out.push_back(
            make("scans", "at least 10", scans, outcome::met, "symbol grade over " + scans + " scans"));
    else
        out.push_back(make("scans", "at least 10", scans, outcome::not_checked,
                           "symbol grade over " + scans + (s.scans == 1 ? " scan" : " scans") +
                               ": the standard's symbol grade takes at least 10"));
    if (m.calibrated)
        out.push_back(make("calibration", "calibrated reflectance", "calibrated", outcome::met,
                           "reflectance calibrated"));
    else
        out.push_back(
            make("calibration", "calibrated reflectance", "uncalibrated", outcome::not_checked,
                 "uncalibrated: the grades are on " + m.uncalibrated + ", not of measured reflectance"));
}

void judge_conditions(const application_preset &app, const measurement &m, std::vector<check> &out) {
    std::string range = mm3(app.x_min_mm) + " to " + mm3(app.x_max_mm) + " mm";
    if (m.x_mm <= 0) {
        out.push_back(make("X-dimension", range, "not known", outcome::not_checked,
                           "X-dimension not checked (" + range + " required): " + m.x_unknown));
    } else {
        // Compared as the tables give X, to the thousandth of a millimetre.
        double x = x_as_tables_give(m.x_mm);
        bool inside = x >= app.x_min_mm - 1e-9 && x <= app.x_max_mm + 1e-9;
        std::string found = mm3(x) + " mm";
        out.push_back(make("X-dimension", range, found, inside ? outcome::met : outcome::failed,
                           inside ? "X-dimension " + found + ", " + range + " required"
                                  : "X-dimension " + found + " is outside the " + range + " required"));
    }

    const quality_band &band = band_of(app, m.x_mm);
    std::string required = aperture_text(band.aperture);
    if (bands_differ(app) && m.x_mm <= 0)
        out.push_back(make("aperture", "by the X-dimension", "not checked", outcome::not_checked,
                           "aperture not checked: the aperture required depends on the X-dimension, which is "
                           "not known"));
    else if (m.aperture <= 0)
        out.push_back(make("aperture", required, "not known", outcome::not_checked,
                           "aperture not checked (" + required + " required): " + m.aperture_unknown));
    else if (m.aperture == band.aperture)
        out.push_back(
            make("aperture", required, aperture_text(m.aperture), outcome::met, "aperture " + required));
    else
        out.push_back(
            make("aperture", required, aperture_text(m.aperture), outcome::failed,
                 "aperture " + aperture_text(m.aperture) + " is not the " + required + " required"));

    std::string light = std::to_string(app.light_nm) + " nm (" +
                        std::to_string(app.light_nm - app.light_tolerance_nm) + " to " +
                        std::to_string(app.light_nm + app.light_tolerance_nm) + ")";
    if (m.light_nm == 0)
        out.push_back(make("light", light, "not known", outcome::not_checked,
                           "light not checked (" + light + " required): no wavelength is known"));
    else if (m.light_nm == VERIFY_WHITE_LIGHT)
        out.push_back(
            make("light", light, "white", outcome::failed, "white light is not the " + light + " required"));
    else if (std::abs(m.light_nm - app.light_nm) <= app.light_tolerance_nm)
        out.push_back(make("light", light, std::to_string(m.light_nm) + " nm", outcome::met,
                           "light " + std::to_string(m.light_nm) + " nm"));
    else
        out.push_back(make("light", light, std::to_string(m.light_nm) + " nm", outcome::failed,
                           "light " + std::to_string(m.light_nm) + " nm is not the " + light + " required"));
}

} // namespace

std::vector<std::string> verdict::texts(outcome o) const {
    std::vector<std::string> out;
    for (const auto &c : checks)
        if (c.result == o)
            out.push_back(c.text);
    return out;
}

std::string verdict::summary() const {
    switch (state) {
    case verdict_state::none: return "graded, no requirement given";
    case verdict_state::pass: return "meets " + against;
    case verdict_state::fail: return "does not meet " + against;
    case verdict_state::not_checked: return "not all of " + against + " could be checked; the rest is met";
    }
    return "";
}

verdict judge(const requirements &req, const measurement &m) {
    verdict v;
    if (!req.any() || !m.symbol)
        return v;
    if (req.application) {
        v.against = req.application->name;
        if (req.min_grade && *req.min_grade > band_of(*req.application, m.x_mm).grade)
            v.against +=
                " with a symbol grade of " + required_grade_text(*req.min_grade, req.min_grade_given);
        judge_symbol(*req.application, *m.symbol, v.checks);
    } else {
        v.against = "a symbol grade of " + required_grade_text(*req.min_grade, req.min_grade_given);
    }
    judge_grade(req, m, v.checks);
    if (req.application)
        judge_conditions(*req.application, m, v.checks);

    v.state = verdict_state::pass;
    for (const auto &c : v.checks) {
        if (c.result == outcome::failed)
            v.state = verdict_state::fail;
        else if (c.result == outcome::not_checked && v.state == verdict_state::pass)
            v.state = verdict_state::not_checked;
    }
    return v;
}

const char *verdict_state_name(verdict_state s) {
    switch (s) {
    case verdict_state::none: return "none";
    case verdict_state::pass: return "pass";
    case verdict_state::fail: return "fail";
    case verdict_state::not_checked: return "not checked";
    }
    return "";
}

const char *outcome_name(outcome o) {
    switch (o) {
    case outcome::met: return "met";
    case outcome::failed: return "failed";
    case outcome::not_checked: return "not checked";
    }
    return "";
}

int verdict_status(const verdict &v) {
    switch (v.state) {
    case verdict_state::fail: return status_not_met;
    case verdict_state::not_checked: return status_not_checked;
    default: return status_done;
    }
}

} // namespace host
