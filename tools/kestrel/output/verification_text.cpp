// The verification record as lines of text.
#include "output/verification_text.h"

#include <cstdio>

#include "output/figures_text.h"
#include "output/grade_output.h"
#include "output/latin1.h"
#include "output/profile_output.h"
#include "record/identity.h"

namespace host {

namespace {

std::string line(const std::string &name, const std::string &value) {
    char head[32];
    snprintf(head, sizeof head, "  %-18s ", name.c_str());
    return head + value + "\n";
}

std::string capitalised(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
        s[0] = (char)(s[0] - 'a' + 'A');
    return s;
}

} // namespace

std::string calibration_text(const calibration_info &c) {
    if (!c.calibrated)
        return "uncalibrated: " + c.uncalibrated + ", not reflectance";
    std::string text = c.source;
    if (c.date >= 0)
        text += ", made " + local_time_text(c.date);
    return text;
}

std::string x_dimension_text(const verification_record &r, bool brief) {
    const verify_symbol_t &s = r.symbol;
    if (s.symbology == VERIFY_NONE)
        return "not measured: nothing decoded";
    char buf[128];
    if (s.x_mm > 0)
        snprintf(buf, sizeof buf, "%.3f mm (%.2f samples of %.4g mm)", s.x_mm, s.module,
                 r.cond.mm_per_sample);
    else if (brief)
        snprintf(buf, sizeof buf, "%.2f samples, not known in mm", s.module);
    else
        snprintf(buf, sizeof buf, "%.2f samples, not known in mm: %s", s.module, r.cond.x_unknown.c_str());
    return buf;
}

namespace {

// "06 (0.150 mm)": the reference number is the diameter in thousandths of
// an inch, which the standard's table puts at 0.025 mm each.
std::string aperture_size_text(int aperture) {
    char buf[48];
    snprintf(buf, sizeof buf, "%02d (%.3f mm)", aperture, 0.025 * aperture);
    return buf;
}

} // namespace

std::string aperture_condition_text(const conditions &c, bool brief) {
    if (c.aperture_known)
        return aperture_size_text(c.aperture) + ", " + c.aperture_how;
    std::string recommended = aperture_size_text(c.aperture_recommended) + " suits this X-dimension";
    return brief ? "not known, none in the notation; " + recommended
                 : "not known, none in the notation: " + c.aperture_unknown + "; " + recommended;
}

std::string light_text(int light_nm) {
    if (light_nm == VERIFY_WHITE_LIGHT)
        return "white";
    return light_nm > 0 ? std::to_string(light_nm) + " nm" : "not known";
}

std::string verification_text(const verification_record &r) {
    std::string out = "Verification record " + short_id(r.document_id) + ": " + r.cond.standard;
    if (r.req.application)
        out += ", " + std::string(r.req.application->name) + " (" + r.req.application->table + ")";
    out += "\n" + line("Verdict", r.result.summary());
    for (const auto &c : r.result.checks)
        out += line("  " + std::string(outcome_name(c.result)), c.text);
    for (const auto &[name, value] : identity_fields(r.who))
        out += line(capitalised(name), value.empty() ? "not given" : value);
    out += line("Source", r.cond.source);
    out += line("Calibration", calibration_text(r.cond.calibration));
    out += line("Light", light_text(r.cond.light_nm));
    out += line("Aperture", aperture_condition_text(r.cond));
    out += line("X-dimension", x_dimension_text(r));
    for (const auto &[name, value] : symbol_figure_lines(r.symbol_figures))
        out += line(name, latin1_for_terminal(value));
    if (!r.cond.interruption.empty())
        out += line("Run", r.cond.interruption);
    out += line("Document id", r.document_id);
    return out;
}

std::string history_entry_text(const history_mark &entry) {
    return entry.id > 0 ? line("History entry", std::to_string(entry.id) + " " + entry.hash) : "";
}

std::string scan_line(long long k, const std::vector<uint8_t> &samples, unsigned calmin, unsigned calmax) {
    return "scan " + std::to_string(k) + " " +
           sparkline(reflectances(samples, calmin, calmax), 64, charset_is_utf8()) + "\n";
}

std::string reader_record_text(const verification_record &r, const history_mark &entry) {
    return symbol_report(r.symbol, r.offer, scale_text(r.cond.calibration.calibrated)) +
           verification_text(r) + history_entry_text(entry);
}

} // namespace host
