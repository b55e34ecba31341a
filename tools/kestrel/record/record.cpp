// The verification record's JSON form, its document id and the measurement
// the verdict judges.
#include "record/record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "history/history.h"
#include "history/store.h"
#include "output/latin1.h"
#include "record/identity.h"

namespace host {

namespace {

json or_null(bool known, const json &value) { return known ? value : json(nullptr); }

// A grade with its value and letter: a parameter of a scan, a mean of the
// symbol.
json param_json(const verify_param_t &p) {
    return {{"value", p.value}, {"grade", p.grade}, {"letter", std::string(1, p.letter)}};
}

json params_json(const verify_param_t (&params)[VERIFY_PARAMETERS]) {
    json j = json::object();
    for (int p = 0; p < VERIFY_PARAMETERS; p++)
        j[parameter_key(p)] = param_json(params[p]);
    return j;
}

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
            {"failure", s.failure},
            {"mean", params_json(s.mean)}};
}

json marks_json(const profile_marks &m) {
    json zones = json::array();
    for (const auto &z : m.quiet_zones)
        zones.push_back({{"start", z.start}, {"end", z.end}, {"required", z.required}});
    return {{"shown", m.shown}, {"threshold", m.threshold}, {"edges", m.edges}, {"quiet_zones", zones}};
}

json scan_json(const scan_result &s) {
    json one = {{"grade", s.grade}, {"letter", std::string(1, s.letter)}};
    if (s.decoded()) {
        one["symbol"] = latin1_to_utf8(s.symbol);
        one["symbology"] = verify_symbology_name(s.symbology);
        one["reversed"] = s.reversed;
    } else {
        one["failure"] = s.failure;
    }
    one["parameters"] = params_json(s.param);
    one["rmax"] = s.rmax;
    one["global_threshold"] = s.gt;
    one["marks"] = marks_json(s.marks);
    one["dimensions"] = dimensions_json(s.figures.dimensions);
    one["diagnostics"] = diagnostics_json(s.figures.diagnostics);
    one["samples_sha256"] = s.samples_sha256;
    return one;
}

json plugins_json(const symbol_offer &offer) {
    json answers = json::array();
    for (const auto &[module, a] : offer.answers)
        answers.push_back({{"module", module},
                           {"result", a.result},
                           {"verdict", plugin_result_text(a.result)},
                           {"name", latin1_to_utf8(a.name)},
                           {"text", latin1_to_utf8(a.text)}});
    return {{"not_offered", or_null(!offer.not_offered.empty(), offer.not_offered)}, {"answers", answers}};
}

json body_json(const verification_record &r) {
    const conditions &c = r.cond;
    json application = nullptr;
    if (const application_preset *app = r.req.application)
        application = {
            {"name", app->name}, {"title", app->title}, {"table", app->table}, {"symbols", app->symbols}};
    json scans = json::array();
    for (const auto &s : r.scans)
        scans.push_back(scan_json(s));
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
        {"aperture_unknown", or_null(!c.aperture_known, c.aperture_unknown)},
        {"mm_per_sample", or_null(c.mm_per_sample > 0, c.mm_per_sample)},
        {"x_unknown", or_null(!(c.mm_per_sample > 0), c.x_unknown)},
        {"calibration",
         {{"calibrated", c.calibration.calibrated},
          {"source", c.calibration.source},
          {"date", or_null(c.calibration.date >= 0, history::utc_text(c.calibration.date))}}},
        {"scans", r.symbol.scans},
        {"scans_asked", c.scans_asked},
        {"interruption", or_null(!c.interruption.empty(), c.interruption)}};
    j["requirements"] = {{"min_grade", or_null(r.req.min_grade.has_value(), r.req.min_grade.value_or(0))},
                         {"min_grade_given", or_null(r.req.min_grade.has_value(), r.req.min_grade_given)},
                         {"application", or_null(r.req.application != nullptr,
                                                 r.req.application ? r.req.application->name : "")}};
    j["verdict"] = {{"state", verdict_state_name(r.result.state)},
                    {"against", r.result.against},
                    {"summary", r.result.summary()},
                    {"reasons", r.result.texts(outcome::failed)},
                    {"not_checked", r.result.texts(outcome::not_checked)},
                    {"checks", checks_json(r.result)}};
    j["symbol"] = symbol_result_json(r);
    j["plugins"] = plugins_json(r.offer);
    j["scans"] = scans;
    return j;
}

// Reads the fields of a record's JSON back, noting the first one that is
// missing or of another kind by its path ("conditions.light_nm").
class reader {
public:
    explicit reader(std::string &problem) : problem_(problem) {}
    bool ok() const { return problem_.empty(); }

    // The member `name` of `j`; nullptr (noted) when j is no object or lacks it.
    const json *member(const json &j, const char *name, const std::string &path) {
        if (j.is_object())
            if (auto it = j.find(name); it != j.end())
                return &*it;
        note(path + name + " is missing");
        return nullptr;
    }
    std::string text(const json &j, const char *name, const std::string &path = "") {
        const json *v = member(j, name, path);
        if (v && v->is_string())
            return v->get<std::string>();
        if (v)
            note(path + name + " is not a text");
        return "";
    }
    // A text of ISO 8859-1 characters, as the record writes decoded data.
    std::string latin1(const json &j, const char *name, const std::string &path = "") {
        std::string bytes;
        if (!utf8_to_latin1(text(j, name, path), bytes))
            note(path + name + " holds a character beyond ISO 8859-1");
        return bytes;
    }
    double number(const json &j, const char *name, const std::string &path = "") {
        const json *v = member(j, name, path);
        if (v && v->is_number())
            return v->get<double>();
        if (v)
            note(path + name + " is not a number");
        return 0;
    }
    long long integer(const json &j, const char *name, const std::string &path = "") {
        const json *v = member(j, name, path);
        if (v && v->is_number_integer())
            return v->get<long long>();
        if (v)
            note(path + name + " is not a whole number");
        return 0;
    }
    bool boolean(const json &j, const char *name, const std::string &path = "") {
        const json *v = member(j, name, path);
        if (v && v->is_boolean())
            return v->get<bool>();
        if (v)
            note(path + name + " is not true or false");
        return false;
    }
    bool is_null(const json &j, const char *name, const std::string &path = "") {
        const json *v = member(j, name, path);
        return v && v->is_null();
    }
    char letter(const json &j, const char *name, const std::string &path = "") {
        std::string t = text(j, name, path);
        if (t.size() == 1)
            return t[0];
        note(path + name + " is not one letter");
        return 'F';
    }
    // A time as utc_text writes it, or -1 for null.
    long long time(const json &j, const char *name, const std::string &path = "") {
        if (is_null(j, name, path))
            return -1;
        long long t = 0;
        if (!history::utc_time(text(j, name, path), t))
            note(path + name + " is not a time as 2024-05-01T12:34:56Z");
        return t;
    }
    void params(const json &j, verify_param_t (&out)[VERIFY_PARAMETERS], const std::string &path) {
        for (int p = 0; p < VERIFY_PARAMETERS; p++) {
            const json *one = j.is_object() && j.contains(parameter_key(p)) ? &j[parameter_key(p)] : nullptr;
            if (!one) {
                note(path + parameter_key(p) + " is missing");
                continue;
            }
            std::string at = path + parameter_key(p) + ".";
            out[p] = {number(*one, "value", at), number(*one, "grade", at), letter(*one, "letter", at)};
        }
    }
    // A symbology by its name, VERIFY_NONE for null.
    int symbology(const json &j, const char *name, const std::string &path = "") {
        if (is_null(j, name, path))
            return VERIFY_NONE;
        std::string given = text(j, name, path);
        for (int s = 0; s < VERIFY_SYMBOLOGIES; s++)
            if (given == verify_symbology_name(s))
                return s;
        note(path + name + " names no symbology this program knows");
        return VERIFY_NONE;
    }
    void note(const std::string &what) {
        if (problem_.empty())
            problem_ = what;
    }

private:
    std::string &problem_;
};

template <size_t N> void copy_text(const std::string &from, char (&to)[N]) {
    snprintf(to, N, "%s", from.c_str());
}

// A number that the record writes as null where it is not known.
double number_or(reader &in, const json &j, const char *name, const std::string &path, double unknown) {
    return in.is_null(j, name, path) ? unknown : in.number(j, name, path);
}

void read_dimensions(reader &in, const json &j, const std::string &path, dimension_figures &d) {
    d = dimension_figures{};
    // Absent from records kept before the figures were: nothing measured.
    if (!j.contains("dimensions") || in.is_null(j, "dimensions", path))
        return;
    const json *dims = in.member(j, "dimensions", path);
    if (!dims)
        return;
    std::string at = path + "dimensions.";
    d.measured = true;
    d.x_samples = in.number(*dims, "x_samples", at);
    d.x_mm = number_or(in, *dims, "x_mm", at, 0);
    if (const json *dev = in.member(*dims, "bar_deviation", at)) {
        d.deviation_samples = in.number(*dev, "samples", at + "bar_deviation.");
        d.deviation_percent = in.number(*dev, "percent_of_x", at + "bar_deviation.");
        d.deviation_mm = number_or(in, *dev, "mm", at + "bar_deviation.", 0);
    }
    if (!in.is_null(*dims, "ratio", at))
        if (const json *ratio = in.member(*dims, "ratio", at)) {
            d.has_ratio = true;
            d.ratio = in.number(*ratio, "value", at + "ratio.");
            d.ratio_min = number_or(in, *ratio, "min", at + "ratio.", 0);
            d.ratio_max = number_or(in, *ratio, "max", at + "ratio.", 0);
            d.ratio_ok = in.boolean(*ratio, "ok", at + "ratio.");
        }
    if (!in.is_null(*dims, "gap", at))
        if (const json *gap = in.member(*dims, "gap", at)) {
            d.has_gap = true;
            d.gap_x = in.number(*gap, "x", at + "gap.");
            d.gap_mm = number_or(in, *gap, "mm", at + "gap.", 0);
            d.gap_limit_x = in.number(*gap, "limit_x", at + "gap.");
            d.gap_limit_mm = number_or(in, *gap, "limit_mm", at + "gap.", 0);
        }
    const json *zones = in.member(*dims, "quiet_zones", at);
    if (zones && (!zones->is_array() || zones->size() != 2)) {
        in.note(at + "quiet_zones is not two quiet zones");
        return;
    }
    for (size_t side = 0; zones && side < 2; side++) {
        const json &z = (*zones)[side];
        std::string zone = at + "quiet_zones.";
        d.quiet[side] = {in.number(z, "x", zone), number_or(in, z, "mm", zone, 0),
                         number_or(in, z, "required_x", zone, 0), in.boolean(z, "ok", zone)};
    }
}

// A scan's number as the record counts it from 1, back to an index; -1 for null.
int scan_index(reader &in, const json &j, const char *name, const std::string &path) {
    return in.is_null(j, name, path) ? -1 : (int)in.integer(j, name, path) - 1;
}

void read_diagnostics(reader &in, const json &j, const std::string &path, diagnostic_figures &g) {
    g = diagnostic_figures{};
    if (!j.contains("diagnostics"))
        return;
    const json *diag = in.member(j, "diagnostics", path);
    if (!diag)
        return;
    std::string at = path + "diagnostics.";
    if (!in.is_null(*diag, "limit", at))
        if (const json *limit = in.member(*diag, "limit", at)) {
            std::string l = at + "limit.";
            g.has_limit = true;
            g.limit_scan = scan_index(in, *limit, "scan", l);
            g.limit_position = (int)in.integer(*limit, "position", l);
            g.limit_text = in.latin1(*limit, "character", l);
            g.limit_v = in.number(*limit, "decodability", l);
            g.limit_start = number_or(in, *limit, "start", l, -1);
            g.limit_end = number_or(in, *limit, "end", l, -1);
        }
    if (!in.is_null(*diag, "defect", at))
        if (const json *defect = in.member(*diag, "defect", at)) {
            std::string d = at + "defect.";
            g.has_defect = true;
            g.defect_scan = scan_index(in, *defect, "scan", d);
            g.defect_element = (int)in.integer(*defect, "element", d);
            std::string kind = in.text(*defect, "kind", d);
            if (kind != "left quiet zone" && kind != "right quiet zone" && kind != "bar" && kind != "space")
                in.note(d + "kind " + kind + " is no element");
            g.defect_quiet = kind == "left quiet zone" ? 0 : kind == "right quiet zone" ? 1 : -1;
            g.defect_bar = kind == "bar";
            g.defect_at = number_or(in, *defect, "at", d, -1);
            g.defect_ern = in.number(*defect, "ern", d);
            g.defect_ratio = in.number(*defect, "defects", d);
        }
}

void read_symbol(reader &in, const json &j, verification_record &out) {
    verify_symbol_t &s = out.symbol;
    s = verify_symbol_t{};
    s.grade = in.number(j, "grade", "symbol.");
    s.letter = in.letter(j, "letter", "symbol.");
    copy_text(in.text(j, "notation", "symbol."), s.notation);
    s.scans = (int)in.integer(j, "scans", "symbol.");
    s.decoded_scans = (int)in.integer(j, "decoded_scans", "symbol.");
    s.consistent = in.boolean(j, "consistent", "symbol.");
    s.symbology = in.symbology(j, "symbology", "symbol.");
    if (s.symbology != VERIFY_NONE) {
        out.offer.symbol = in.latin1(j, "symbol", "symbol.");
        size_t n = std::min(out.offer.symbol.size(), sizeof s.symbol - 1);
        memcpy(s.symbol, out.offer.symbol.data(), n);
        s.symbol_length = (int)n;
        s.module = in.number(j, "x_samples", "symbol.");
    }
    s.x_mm = in.is_null(j, "x_mm", "symbol.") ? 0 : in.number(j, "x_mm", "symbol.");
    read_dimensions(in, j, "symbol.", out.symbol_figures.dimensions);
    read_diagnostics(in, j, "symbol.", out.symbol_figures.diagnostics);
    copy_text(in.text(j, "failure", "symbol."), s.failure);
    if (const json *means = in.member(j, "mean", "symbol."))
        in.params(*means, s.mean, "symbol.mean.");
    s.aperture = out.cond.aperture_known ? out.cond.aperture : 0;
    s.aperture_recommended = out.cond.aperture_recommended;
}

void read_scan(reader &in, const json &j, const std::string &path, scan_result &s) {
    s.grade = in.number(j, "grade", path);
    s.letter = in.letter(j, "letter", path);
    if (j.contains("symbol")) {
        s.symbol = in.latin1(j, "symbol", path);
        s.symbology = in.symbology(j, "symbology", path);
        s.reversed = in.boolean(j, "reversed", path);
        if (s.symbol.empty())
            in.note(path + "symbol is empty");
    } else {
        s.failure = in.text(j, "failure", path);
    }
    if (const json *params = in.member(j, "parameters", path))
        in.params(*params, s.param, path + "parameters.");
    s.rmax = in.number(j, "rmax", path);
    s.gt = in.number(j, "global_threshold", path);
    if (const json *m = in.member(j, "marks", path)) {
        std::string at = path + "marks.";
        s.marks.shown = in.boolean(*m, "shown", at);
        s.marks.threshold = in.number(*m, "threshold", at);
        const json *edges = in.member(*m, "edges", at);
        for (size_t k = 0; edges && edges->is_array() && k < edges->size(); k++)
            if ((*edges)[k].is_number())
                s.marks.edges.push_back((*edges)[k].get<double>());
            else
                in.note(at + "edges holds what is not a number");
        const json *zones = in.member(*m, "quiet_zones", at);
        for (size_t k = 0; zones && zones->is_array() && k < zones->size(); k++)
            s.marks.quiet_zones.push_back({in.number((*zones)[k], "start", at + "quiet_zones."),
                                           in.number((*zones)[k], "end", at + "quiet_zones."),
                                           in.number((*zones)[k], "required", at + "quiet_zones."), false});
    }
    read_dimensions(in, j, path, s.figures.dimensions);
    read_diagnostics(in, j, path, s.figures.diagnostics);
    mark_figures(s.marks, s.figures);
    s.samples_sha256 = in.text(j, "samples_sha256", path);
}

void read_conditions(reader &in, const json &j, conditions &c) {
    const std::string at = "conditions.";
    c.standard = in.text(j, "standard");
    const json *cond = in.member(j, "conditions", "");
    if (!cond)
        return;
    c.source = in.text(*cond, "source", at);
    if (in.is_null(*cond, "light_nm", at))
        c.light_nm = 0;
    else if ((*cond)["light_nm"] == "white")
        c.light_nm = VERIFY_WHITE_LIGHT;
    else
        c.light_nm = (int)in.integer(*cond, "light_nm", at);
    c.aperture_known = in.boolean(*cond, "aperture_known", at);
    c.aperture = c.aperture_known ? (int)in.integer(*cond, "aperture", at) : 0;
    c.aperture_recommended = (int)in.integer(*cond, "aperture_recommended", at);
    if (!in.is_null(*cond, "aperture_unknown", at))
        c.aperture_unknown = in.text(*cond, "aperture_unknown", at);
    c.mm_per_sample = in.is_null(*cond, "mm_per_sample", at) ? 0 : in.number(*cond, "mm_per_sample", at);
    if (!in.is_null(*cond, "x_unknown", at))
        c.x_unknown = in.text(*cond, "x_unknown", at);
    if (const json *cal = in.member(*cond, "calibration", at)) {
        c.calibration.calibrated = in.boolean(*cal, "calibrated", at + "calibration.");
        c.calibration.source = in.text(*cal, "source", at + "calibration.");
        c.calibration.date = in.time(*cal, "date", at + "calibration.");
    }
    c.scans_asked = (int)in.integer(*cond, "scans_asked", at);
    c.interruption = in.is_null(*cond, "interruption", at) ? "" : in.text(*cond, "interruption", at);
}

void read_verdict(reader &in, const json &j, verification_record &out) {
    const json *req = in.member(j, "requirements", "");
    if (req) {
        if (!in.is_null(*req, "min_grade", "requirements.")) {
            out.req.min_grade = in.number(*req, "min_grade", "requirements.");
            out.req.min_grade_given = in.text(*req, "min_grade_given", "requirements.");
        }
        if (!in.is_null(*req, "application", "requirements.")) {
            std::string name = in.text(*req, "application", "requirements.");
            out.req.application = find_application(name);
            if (!out.req.application)
                in.note("requirements.application " + name + " is not an application this program knows");
        }
    }
    const json *v = in.member(j, "verdict", "");
    if (!v)
        return;
    std::string state = in.text(*v, "state", "verdict.");
    bool known = false;
    for (verdict_state s :
         {verdict_state::none, verdict_state::pass, verdict_state::fail, verdict_state::not_checked})
        if (state == verdict_state_name(s)) {
            out.result.state = s;
            known = true;
        }
    if (!known)
        in.note("verdict.state " + state + " is no verdict");
    out.result.against = in.text(*v, "against", "verdict.");
    const json *checks = in.member(*v, "checks", "verdict.");
    for (size_t k = 0; checks && checks->is_array() && k < checks->size(); k++) {
        const json &c = (*checks)[k];
        check one;
        one.requirement = in.text(c, "requirement", "verdict.checks.");
        one.required = in.text(c, "required", "verdict.checks.");
        one.found = in.text(c, "found", "verdict.checks.");
        std::string o = in.text(c, "outcome", "verdict.checks.");
        bool named = false;
        for (outcome each : {outcome::met, outcome::failed, outcome::not_checked})
            if (o == outcome_name(each)) {
                one.result = each;
                named = true;
            }
        if (!named)
            in.note("verdict.checks.outcome " + o + " is no outcome");
        one.text = in.text(c, "text", "verdict.checks.");
        out.result.checks.push_back(one);
    }
}

void read_plugins(reader &in, const json &j, symbol_offer &offer) {
    const json *p = in.member(j, "plugins", "");
    if (!p)
        return;
    offer.not_offered =
        in.is_null(*p, "not_offered", "plugins.") ? "" : in.text(*p, "not_offered", "plugins.");
    const json *answers = in.member(*p, "answers", "plugins.");
    for (size_t k = 0; answers && answers->is_array() && k < answers->size(); k++) {
        const json &a = (*answers)[k];
        module_answer one;
        one.module = in.text(a, "module", "plugins.answers.");
        one.answer.result = (int)in.integer(a, "result", "plugins.answers.");
        one.answer.name = in.latin1(a, "name", "plugins.answers.");
        one.answer.text = in.latin1(a, "text", "plugins.answers.");
        offer.answers.push_back(one);
    }
}

} // namespace

std::string sha256_hex(const std::string &bytes) { return history::store::sha256_hex(bytes); }

json record_json(const verification_record &r) {
    json j = {{"document_id", r.document_id}};
    j.update(body_json(r));
    return j;
}

bool record_from_json(const json &j, verification_record &out, std::string &problem) {
    out = verification_record{};
    problem.clear();
    reader in(problem);
    if (!j.is_object()) {
        problem = "the record is no JSON object";
        return false;
    }
    out.document_id = in.text(j, "document_id");
    out.created = in.time(j, "created");
    out.generator = in.text(j, "generator");
    out.engine = in.text(j, "engine");
    out.command = in.text(j, "command");
    identity &who = out.who;
    for (auto [name, field] : {std::pair{"operator", &who.operator_name},
                               {"job", &who.job},
                               {"lot", &who.lot},
                               {"product", &who.product},
                               {"note", &who.note}})
        *field = in.text(j, name);
    read_conditions(in, j, out.cond);
    read_verdict(in, j, out);
    if (const json *symbol = in.member(j, "symbol", ""))
        read_symbol(in, *symbol, out);
    read_plugins(in, j, out.offer);
    const json *scans = in.member(j, "scans", "");
    for (size_t k = 0; scans && scans->is_array() && k < scans->size(); k++) {
        out.scans.emplace_back();
        read_scan(in, (*scans)[k], "scans." + std::to_string(k + 1) + ".", out.scans.back());
    }
    return in.ok();
}

void seal(verification_record &r) {
    // The same text as the JSON document's, so that a reader of the
    // document can hash it again: compact, UTF-8, object members in order.
    r.document_id = sha256_hex(body_json(r).dump(-1, ' ', false, json::error_handler_t::replace));
}

scan_result scan_result_of(const verify_scan_t &scan, const std::vector<uint8_t> &samples) {
    scan_result r = result_of(scan);
    r.samples_sha256 = sha256_hex(std::string(samples.begin(), samples.end()));
    return r;
}

scan_result scan_result_of(const verify_scan_t &scan, const std::vector<double> &reflectance) {
    // IEEE 754 doubles in little-endian order (numpy's astype('<f8').tobytes()).
    std::string bytes(8 * reflectance.size(), '\0');
    for (size_t k = 0; k < reflectance.size(); k++) {
        uint64_t bits;
        std::memcpy(&bits, &reflectance[k], sizeof bits);
        for (size_t b = 0; b < 8; b++)
            bytes[8 * k + b] = (char)((bits >> (8 * b)) & 0xFF);
    }
    scan_result result = result_of(scan);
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
