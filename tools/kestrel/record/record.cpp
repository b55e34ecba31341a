// The verification record's JSON form, its document id and the measurement
// the verdict judges.
#include "record/record.h"

#include <cstdio>
#include <cstring>

#include "history/history.h"
#include "history/store.h"
#include "output/latin1.h"
#include "record/identity.h"

namespace host {

namespace {

json or_null(bool known, const json &value) { return known ? value : json(nullptr); }

json checks_json(const verdict &v) {
    json list = json::array();
    for (const auto &c : v.checks)
        list.push_back({{"requirement", c.requirement},
                        {"required", c.required},
                        {"found", c.found},
                        {"outcome", outcome_name(c.result)},
                        {"text", c.text}});
    return list;
}

// A scan's number as every output counts them, from 1; null for none.
json scan_number(int scan) { return or_null(scan >= 0, scan + 1); }

} // namespace

json dimensions_json(const dimension_figures &d) {
    if (!d.measured)
        return nullptr;
    bool scale = d.x_mm > 0;
    json ratio = nullptr, gap = nullptr, zones = json::array();
    if (d.has_ratio)
        ratio = {{"value", d.ratio},
                 {"min", or_null(d.ratio_max > 0, d.ratio_min)},
                 {"max", or_null(d.ratio_max > 0, d.ratio_max)},
                 {"ok", d.ratio_ok}};
    if (d.has_gap)
        gap = {{"x", d.gap_x},
               {"mm", or_null(scale, d.gap_mm)},
               {"limit_x", d.gap_limit_x},
               {"limit_mm", or_null(scale, d.gap_limit_mm)}};
    for (const auto &q : d.quiet)
        zones.push_back({{"x", q.x},
                         {"mm", or_null(scale, q.mm)},
                         {"required_x", or_null(q.required_x > 0, q.required_x)},
                         {"ok", q.ok}});
    return {{"x_samples", d.x_samples},
            {"x_mm", or_null(scale, d.x_mm)},
            {"bar_deviation",
             {{"samples", d.deviation_samples},
              {"percent_of_x", d.deviation_percent},
              {"mm", or_null(scale, d.deviation_mm)}}},
            {"ratio", ratio},
            {"gap", gap},
            {"quiet_zones", zones}};
}

json diagnostics_json(const diagnostic_figures &g) {
    json limit = nullptr, defect = nullptr;
    if (g.has_limit)
        limit = {{"scan", scan_number(g.limit_scan)},
                 {"position", g.limit_position},
                 {"character", latin1_to_utf8(g.limit_text)},
                 {"decodability", g.limit_v},
                 {"start", or_null(g.limit_start >= 0, g.limit_start)},
                 {"end", or_null(g.limit_end >= 0, g.limit_end)}};
    if (g.has_defect)
        defect = {{"scan", scan_number(g.defect_scan)},
                  {"element", g.defect_element},
                  {"kind", g.defect_quiet == 0   ? "left quiet zone"
                           : g.defect_quiet == 1 ? "right quiet zone"
                           : g.defect_bar        ? "bar"
                                                 : "space"},
                  {"at", or_null(g.defect_at >= 0, g.defect_at)},
                  {"ern", g.defect_ern},
                  {"defects", g.defect_ratio}};
    return {{"limit", limit}, {"defect", defect}};
}

namespace {

json symbol_result_json(const verification_record &r) {
    const verify_symbol_t &s = r.symbol;
    bool decoded = s.symbology != VERIFY_NONE;
    return {{"grade", s.grade},
            {"letter", std::string(1, s.letter)},
            {"notation", s.notation},
            {"scans", s.scans},
            {"decoded_scans", s.decoded_scans},
            {"consistent", (bool)s.consistent},
            {"symbology", or_null(decoded, verify_symbology_name(s.symbology))},
            {"symbol", or_null(decoded, latin1_to_utf8(r.offer.symbol))},
            {"x_samples", or_null(decoded, s.module)},
            {"x_mm", or_null(s.x_mm > 0, s.x_mm)},
            {"dimensions", dimensions_json(r.symbol_figures.dimensions)},
            {"diagnostics", diagnostics_json(r.symbol_figures.diagnostics)},
            {"failure", s.failure}};
}

json body_json(const verification_record &r) {
    const conditions &c = r.cond;
    json application = nullptr;
    if (const application_preset *app = r.req.application)
        application = {
            {"name", app->name}, {"title", app->title}, {"table", app->table}, {"symbols", app->symbols}};
    json scans = json::array();
    for (const auto &s : r.scans) {
        json one = {{"grade", s.grade}, {"letter", std::string(1, s.letter)}};
        if (s.symbol.empty())
            one["failure"] = s.failure;
        else
            one["symbol"] = latin1_to_utf8(s.symbol);
        one["dimensions"] = dimensions_json(s.figures.dimensions);
        one["diagnostics"] = diagnostics_json(s.figures.diagnostics);
        one["samples_sha256"] = s.samples_sha256;
        scans.push_back(one);
    }
    json j = {{"created", history::utc_text(r.created)},
              {"generator", r.generator},
              {"engine", r.engine},
              {"command", r.command}};
    for (const auto &[name, value] : identity_fields(r.who))
        j[name] = value;
    j["standard"] = c.standard;
    j["application"] = application;
    j["conditions"] = {
        {"source", c.source},
        {"light_nm",
         or_null(c.light_nm != 0, c.light_nm == VERIFY_WHITE_LIGHT ? json("white") : json(c.light_nm))},
        {"aperture", or_null(c.aperture_known, c.aperture)},
        {"aperture_known", c.aperture_known},
        {"aperture_recommended", c.aperture_recommended},
        {"mm_per_sample", or_null(c.mm_per_sample > 0, c.mm_per_sample)},
        {"calibration",
         {{"calibrated", c.calibration.calibrated},
          {"source", c.calibration.source},
          {"date", or_null(c.calibration.date >= 0, history::utc_text(c.calibration.date))}}},
        {"scans", r.symbol.scans},
        {"scans_asked", c.scans_asked},
        {"interruption", or_null(!c.interruption.empty(), c.interruption)}};
    j["requirements"] = {{"min_grade", or_null(r.req.min_grade.has_value(), r.req.min_grade.value_or(0))},
                         {"application", or_null(r.req.application != nullptr,
                                                 r.req.application ? r.req.application->name : "")}};
    j["verdict"] = {{"state", verdict_state_name(r.result.state)},
                    {"summary", r.result.summary()},
                    {"reasons", r.result.texts(outcome::failed)},
                    {"not_checked", r.result.texts(outcome::not_checked)},
                    {"checks", checks_json(r.result)}};
    j["symbol"] = symbol_result_json(r);
    j["scans"] = scans;
    return j;
}

} // namespace

std::string sha256_hex(const std::string &bytes) { return history::store::sha256_hex(bytes); }

json record_json(const verification_record &r) {
    json j = {{"document_id", r.document_id}};
    j.update(body_json(r));
    return j;
}

void seal(verification_record &r) {
    // The same text as the JSON document's, so that a reader of the
    // document can hash it again: compact, UTF-8, object members in order.
    r.document_id = sha256_hex(body_json(r).dump(-1, ' ', false, json::error_handler_t::replace));
}

scan_result scan_result_of(const verify_scan_t &scan, const std::vector<uint8_t> &samples) {
    return {scan.grade,           scan.letter,
            decoded_symbol(scan), scan.decoded ? "" : scan.failure,
            figures_of(scan),     sha256_hex(std::string(samples.begin(), samples.end()))};
}

scan_result scan_result_of(const verify_scan_t &scan, const std::vector<double> &reflectance) {
    // IEEE 754 doubles in little-endian order (numpy's astype('<f8').tobytes()).
    std::string bytes;
    for (double r : reflectance) {
        uint64_t bits;
        std::memcpy(&bits, &r, sizeof bits);
        for (int b = 0; b < 8; b++)
            bytes += (char)((bits >> (8 * b)) & 0xFF);
    }
    scan_result result = scan_result_of(scan, std::vector<uint8_t>{});
    result.samples_sha256 = sha256_hex(bytes);
    return result;
}

std::string short_id(const std::string &document_id) { return document_id.substr(0, 16); }

measurement measurement_of(const verification_record &r) {
    measurement m;
    m.symbol = &r.symbol;
    m.calibrated = r.cond.calibration.calibrated;
    m.uncalibrated = r.cond.calibration.uncalibrated;
    m.light_nm = r.cond.light_nm;
    m.aperture = r.cond.aperture_known ? r.cond.aperture : 0;
    m.x_mm = r.symbol.x_mm;
    m.aperture_unknown = r.cond.aperture_unknown;
    m.x_unknown = r.symbol.symbology == VERIFY_NONE ? "nothing decoded to measure" : r.cond.x_unknown;
    return m;
}

std::string local_time_text(long long t) {
    time_t tt = (time_t)t;
    struct tm tm;
    char buf[64] = "";
    if (!localtime_r(&tt, &tm) || !strftime(buf, sizeof buf, "%Y-%m-%d %H:%M %Z", &tm))
        return std::to_string(t);
    return buf;
}

} // namespace host
