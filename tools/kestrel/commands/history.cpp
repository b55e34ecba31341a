// The history command: lists the verifications kept, shows one again from
// what is stored (its text, JSON or report), exports them as CSV, grades
// one again with the current engine, and checks the chain.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>

#include "commands/commands.h"
#include "grading/grading.h"
#include "numbers.h"
#include "output/files.h"
#include "output/history_output.h"
#include "output/html_report.h"
#include "output/json_output.h"
#include "output/latin1.h"
#include "output/output.h"
#include "output/verification_text.h"
#include "record/keep.h"
#include "record/record.h"
#include "session/session.h"

namespace host {

namespace {

const option_group location_options = {
    {"history", 0, "PATH",
     "the history database (default: the settings file's [history] database, else "
     "~/.local/share/kestrel/history.sqlite)"},
};

const option_group filter_options = {
    {"since", 0, "TIME", "list: entries from this time on (2024-05-01, 2024-05-01T14:00, ...Z for UTC)"},
    {"until", 0, "TIME", "list: entries before this time (a date alone: up to the end of that day)"},
    {"job", 0, "TEXT", "list: entries of this job"},
    {"lot", 0, "TEXT", "list: entries of this lot"},
    {"data", 0, "TEXT", "list: entries whose decoded data holds this text"},
    {"verdict", 0, "VERDICT", "list: entries of this verdict: pass, fail, not-checked or none"},
};

const option_group entry_file_options = {
    {"csv", 0, "PATH", "export: write the entries as CSV, one row per symbol (- for standard output)"},
    {"report", 0, "PATH", "show: write the entry's verification record as an HTML report"},
};

// A time of --since or --until: a date, or a date and a time of day, in
// local time or, with a final Z, in UTC. A date alone given to --until
// stands for the end of that day.
bool parse_time(const std::string &text, bool end_of_day, long long &out) {
    struct tm tm = {};
    int n = 0, hour = 0, minute = 0, second = 0;
    if (sscanf(text.c_str(), "%4d-%2d-%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &n) != 3 || n != 10)
        return false;
    std::string rest = text.substr(10);
    bool utc = !rest.empty() && rest.back() == 'Z';
    if (utc)
        rest.pop_back();
    bool date_only = rest.empty();
    if (!date_only) {
        // "T14:00" or " 14:00", with ":30" seconds or without.
        int used = 0;
        bool with_seconds = sscanf(rest.c_str() + 1, "%2d:%2d:%2d%n", &hour, &minute, &second, &used) == 3;
        if (!with_seconds) {
            second = 0;
            used = 0;
            if (sscanf(rest.c_str() + 1, "%2d:%2d%n", &hour, &minute, &used) != 2)
                return false;
        }
        if ((rest[0] != 'T' && rest[0] != ' ') || (size_t)used + 1 != rest.size())
            return false;
    }
    if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || hour > 23 || minute > 59 ||
        second > 60)
        return false;
    int day = tm.tm_mday;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_mday += date_only && end_of_day ? 1 : 0;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    time_t t = utc ? timegm(&tm) : mktime(&tm);
    // 2024-02-30 is no date: the day must survive normalization.
    struct tm check;
    time_t back = date_only && end_of_day ? t - 12 * 3600 : t;
    if (t == (time_t)-1 || !(utc ? gmtime_r(&back, &check) : localtime_r(&back, &check)) ||
        check.tm_mday != day)
        return false;
    out = (long long)t;
    return true;
}

bool take_filter(const parsed_args &args, history::filter &f, std::string &error) {
    for (const char *name : {"since", "until"}) {
        if (!args.has(name))
            continue;
        long long t = 0;
        if (!parse_time(args.last(name), std::string(name) == "until", t)) {
            error = std::string("bad --") + name + " '" + args.last(name) +
                    "' (a date 2024-05-01 or a time 2024-05-01T14:00, with Z for UTC)";
            return false;
        }
        (std::string(name) == "since" ? f.since : f.until) = t;
    }
    if (args.has("job"))
        f.job = args.last("job");
    if (args.has("lot"))
        f.lot = args.last("lot");
    if (args.has("data")) {
        // Data is kept as the plug-ins take it (ISO 8859-1); the text typed is UTF-8.
        std::string latin1;
        f.data = utf8_to_latin1(args.last("data"), latin1) ? latin1 : args.last("data");
    }
    if (args.has("verdict")) {
        std::string v = args.last("verdict");
        history::verdict_t verdict;
        if (!history::verdict_of(v == "not-checked" ? "not checked" : v, verdict)) {
            error = "bad --verdict '" + v + "' (pass, fail, not-checked or none)";
            return false;
        }
        f.verdict = verdict;
    }
    return true;
}

// The database the command reads: --history, else the settings file's,
// else the default location.
bool database_path(const parsed_args &args, std::string &path, std::string &error) {
    library_files files;
    history_choice choice;
    std::vector<std::string> warnings;
    if (!take_files(args, files, error) ||
        !take_history_choice(args, files.settings, choice, warnings, error))
        return false;
    for (const auto &w : warnings)
        warn(w);
    // Whether verifications are kept does not matter to reading them.
    history::error err;
    path = choice.path.empty() ? history::default_path(err) : choice.path;
    if (path.empty())
        error = err.message;
    return !path.empty();
}

std::optional<history::database> open_history(const std::string &path, history::error &err) {
    return history::database::open(path, history::database::access::read, err);
}

// The entry's id from the command line.
bool entry_id(const parsed_args &args, long long &id, std::string &error) {
    if (args.positional.size() != 2 || !tools::parse_int(args.positional[1], 1, INT64_MAX, id)) {
        error = "give the entry's number, e.g. kestrel history " + args.positional[0] + " 12";
        return false;
    }
    return true;
}

// An entry with its record read back from what is stored; false with the
// error line given.
bool read_entry(const std::string &path, long long id, history::entry &e, verification_record &record,
                int &status) {
    history::error err;
    auto db = open_history(path, err);
    if (!db || !db->get(id, e, err)) {
        status = fail(err.message);
        return false;
    }
    std::string problem;
    json stored = json::parse(e.results, nullptr, false);
    if (!record_from_json(stored, record, problem)) {
        status = fail("entry " + std::to_string(id) + " holds a record this program cannot read: " + problem);
        return false;
    }
    verification_record resealed = record;
    seal(resealed);
    if (resealed.document_id != record.document_id)
        warn("entry " + std::to_string(id) +
             "'s record, as this program reads it, does not give its document id again (a record of an "
             "older form, or one changed): what is shown may differ from what its run printed");
    return true;
}

// The samples of an entry's scans as a reader took them, with the one
// calibration they went through; false where a scan holds reflectances or
// another calibration.
bool reader_samples(const history::entry &e, std::vector<std::vector<uint8_t>> &samples, unsigned &calmin,
                    unsigned &calmax) {
    for (size_t k = 0; k < e.scans.size(); k++) {
        const history::scan_input &s = e.scans[k];
        if (s.kind != history::profile_t::samples || (k > 0 && (s.calmin != calmin || s.calmax != calmax)))
            return false;
        calmin = s.calmin;
        calmax = s.calmax;
        samples.push_back(s.samples);
    }
    return true;
}

int run_list(const parsed_args &args, const std::string &path, bool csv) {
    history::filter f;
    std::string error;
    if (!take_filter(args, f, error))
        return usage_error(error);
    history::error err;
    std::vector<history::entry_summary> entries;
    auto db = open_history(path, err);
    if (!db && err.kind != history::failure::not_found)
        return fail(err.message);
    if (!db)
        warn("no verification is kept yet: " + err.message);
    else if (!db->list(f, entries, err))
        return fail(err.message);
    report()["database"] = path;
    json list = json::array();
    for (const auto &e : entries)
        list.push_back(summary_json(e));
    report()["entries"] = list;
    if (!csv) {
        write_data(history_table(entries));
        return status_done;
    }
    output_file out{"csv", args.last("csv")};
    if (!write_output(out, history_csv(entries), error))
        return fail(error);
    detail("wrote " + out.path);
    return status_done;
}

int run_show(const parsed_args &args, const std::string &path) {
    long long id = 0;
    std::string error;
    if (!entry_id(args, id, error))
        return usage_error(error);
    history::entry e;
    verification_record record;
    int status = status_done;
    if (!read_entry(path, id, e, record, status))
        return status;
    report()["database"] = path;
    report()["entry"] = summary_json(e);
    report()["entry"]["prev_hash"] = e.prev_hash;
    report()["record"] = json::parse(e.results, nullptr, false);
    std::vector<std::vector<uint8_t>> samples;
    unsigned calmin = 0, calmax = 0;
    if (e.source != history::source_t::reader || !e.reader || !reader_samples(e, samples, calmin, calmax) ||
        samples.size() != record.scans.size()) {
        // Its record is there; its text and report are a reader's run's.
        if (args.has("json") && !args.has("report") && args.last("json") == "-")
            return status_done;
        return fail(
            "entry " + std::to_string(id) + " was recorded by kestrel " + e.command +
            ", not from a reader: its text and report are not shown again; --json - gives its record");
    }
    history_mark mark{e.id, e.hash};
    std::string text;
    for (size_t k = 0; k < samples.size(); k++)
        text += scan_line((long long)k + 1, samples[k], calmin, calmax) + scan_rows(record.scans[k]);
    write_data(text + reader_record_text(record, mark));
    if (args.has("report")) {
        output_file out{"report", args.last("report")};
        if (!write_output(out, html_report({record, samples, *e.reader, e.reader_port, mark}), error))
            return fail(error);
        detail("wrote " + out.path);
    }
    return status_done;
}

// Grades an entry's scans again and judges the symbol as the record did.
int run_regrade(const parsed_args &args, const std::string &path) {
    long long id = 0;
    std::string error;
    if (!entry_id(args, id, error))
        return usage_error(error);
    history::entry e;
    verification_record recorded;
    int status = status_done;
    if (!read_entry(path, id, e, recorded, status))
        return status;
    if (e.scans.empty() || e.symbols.size() != 1)
        return fail("entry " + std::to_string(id) + " holds no scans of one symbol to grade again");
    verification_record now = recorded;
    now.engine = verify_version();
    now.scans.clear();
    auto graded = std::make_unique<verify_scan_t[]>(e.scans.size());
    for (size_t k = 0; k < e.scans.size(); k++) {
        const history::scan_input &s = e.scans[k];
        if (s.kind == history::profile_t::samples)
            grade_samples(s.samples, s.calmin, s.calmax, s.options, graded[k]);
        else
            verify_profile(s.reflectance.data(), s.reflectance.size(), &s.options, &graded[k]);
        now.scans.push_back(result_of(graded[k]));
        now.scans.back().samples_sha256 = recorded.scans.size() > k ? recorded.scans[k].samples_sha256 : "";
    }
    verify_symbol(graded.get(), (int)e.scans.size(), &e.scans[0].options, &now.symbol);
    // The data offered to the plug-ins is what decoded; their answers are
    // the record's, as grading asks the engine only.
    now.offer.symbol = decoded_symbol(now.symbol);
    now.result = judge(now.req, measurement_of(now));
    std::vector<change> changes = record_changes(recorded, now);
    write_data(changes_text(id, recorded, now, changes));
    json list = json::array();
    for (const auto &c : changes)
        list.push_back({{"what", c.what}, {"recorded", c.recorded}, {"now", c.now}});
    report()["database"] = path;
    report()["entry"] = id;
    report()["engine"] = now.engine;
    report()["changes"] = list;
    report()["verdict"] = {{"state", verdict_state_name(now.result.state)},
                           {"summary", now.result.summary()}};
    return verdict_status(now.result);
}

int run_verify(const std::string &path) {
    history::error err;
    auto db = open_history(path, err);
    history::chain_report chain;
    if (!db || !db->verify(chain, err))
        return fail(err.message);
    write_data(chain_text(path, chain));
    report()["database"] = path;
    report()["chain"] = chain_json(chain);
    if (!chain.intact)
        return fail("the history is not as recorded: " + chain.problem);
    return status_done;
}

} // namespace

option_group history_command_options() {
    return combine(
        {location_options, filter_options, entry_file_options, file_options, json_options, general_options});
}

int run_history(const parsed_args &args) {
    std::string sub = args.positional.empty() ? "list" : args.positional[0];
    const char *const subcommands[] = {"list", "show", "export", "regrade", "verify"};
    if (std::find(std::begin(subcommands), std::end(subcommands), sub) == std::end(subcommands))
        return usage_error("unknown history command '" + sub + "' (list, show, export, regrade, verify)");
    bool listing = sub == "list" || sub == "export";
    if (listing && args.positional.size() > 1)
        return usage_error("history " + sub +
                           " takes no entry number: filter with --since, --until, --job, "
                           "--lot, --data and --verdict");
    for (const auto &o : filter_options)
        if (!listing && args.has(o.name))
            return usage_error(std::string("--") + o.name + " filters history list and export only");
    if (sub == "export" && !args.has("csv"))
        return usage_error("history export needs --csv PATH (- for standard output)");
    if (sub != "export" && args.has("csv"))
        return usage_error("--csv is for history export");
    if (sub != "show" && args.has("report"))
        return usage_error("--report is for history show");
    std::string path, error;
    if (!database_path(args, path, error))
        return usage_error(error);
    if (listing)
        return run_list(args, path, sub == "export");
    if (sub == "show")
        return run_show(args, path);
    if (sub == "regrade")
        return run_regrade(args, path);
    if (args.positional.size() > 1)
        return usage_error("history verify checks the whole chain: it takes no entry number");
    return run_verify(path);
}

} // namespace host
