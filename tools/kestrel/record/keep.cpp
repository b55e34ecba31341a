// Keeping a verification in the history database.
#include "record/keep.h"

#include <sys/stat.h>

#include "record/settings.h"

namespace host {

namespace {

history::verdict_t stored_verdict(verdict_state s) {
    switch (s) {
    case verdict_state::pass: return history::verdict_t::pass;
    case verdict_state::fail: return history::verdict_t::fail;
    case verdict_state::not_checked: return history::verdict_t::not_checked;
    default: return history::verdict_t::none;
    }
}

// How reflectance was calibrated, in words that do not depend on the
// local time zone.
std::string calibration_words(const calibration_info &c) {
    if (!c.calibrated)
        return "uncalibrated (" + c.source + ")";
    return c.date >= 0 ? c.source + ", made " + history::utc_text(c.date) : c.source;
}

} // namespace

const option_group history_options = {
    {"history", 0, "PATH",
     "keep the verification in this history database (default: the settings file's [history] database, "
     "else ~/.local/share/kestrel/history.sqlite)"},
    {"no-history", 0, nullptr, "do not keep the verification in the history"},
};

bool take_history_choice(const parsed_args &args, const std::string &settings_path, history_choice &out,
                         std::vector<std::string> &warnings, std::string &error) {
    out = history_choice{};
    auto take = [&](const std::string &key, const std::string &value) -> std::string {
        if (key == "database") {
            if (value.empty() || value[0] != '/')
                return "is not an absolute path";
            out.path = value;
        } else if (value == "yes" || value == "true" || value == "1") {
            out.keep = true;
        } else if (value == "no" || value == "false" || value == "0") {
            out.keep = false;
        } else {
            return "is neither yes nor no";
        }
        return "";
    };
    if (!read_settings_section(settings_path, "history", {"database", "keep"}, take, warnings, error))
        return false;
    if (args.has("history") && args.has("no-history")) {
        error = "--history and --no-history exclude each other";
        return false;
    }
    if (args.has("no-history"))
        out.keep = false;
    if (args.has("history")) {
        out.keep = true;
        out.path = args.last("history");
        if (out.path.empty()) {
            error = "bad --history: an empty path";
            return false;
        }
    }
    if (out.keep && out.path.empty()) {
        history::error err;
        out.path = history::default_path(err);
        // Without a home the verification goes on; keeping it warns then.
    }
    return true;
}

std::vector<history::scan_input> reader_scans(const std::vector<std::vector<uint8_t>> &samples,
                                              unsigned calmin, unsigned calmax,
                                              const verify_options_t &options) {
    std::vector<history::scan_input> scans;
    for (const auto &s : samples) {
        history::scan_input in;
        in.symbol = 1;
        in.kind = history::profile_t::samples;
        in.samples = s;
        in.calmin = calmin;
        in.calmax = calmax;
        in.options = options;
        scans.push_back(std::move(in));
    }
    return scans;
}

history::entry entry_of(const verification_record &record, const verification_source &source) {
    history::entry e;
    e.time = record.created;
    e.operator_name = record.who.operator_name;
    e.job = record.who.job;
    e.lot = record.who.lot;
    e.product = record.who.product;
    e.note = record.who.note;
    e.command = record.command;
    e.source = source.reader ? history::source_t::reader : history::source_t::files;
    e.verdict = stored_verdict(record.result.state);
    // Why the verdict is what it is: the requirements failed, or for a
    // verdict not checked those that could not be.
    if (record.result.state == verdict_state::fail)
        e.reasons = record.result.texts(outcome::failed);
    else if (record.result.state == verdict_state::not_checked)
        e.reasons = record.result.texts(outcome::not_checked);
    // The symbol graded over the scans, decoded or not.
    history::symbol_result s;
    const std::string &decoded = record.offer.symbol;
    if (record.symbol.symbology != VERIFY_NONE && decoded.size() >= 3) {
        s.symbology = verify_symbology_name(record.symbol.symbology);
        s.identifier = decoded.substr(0, 3);
        s.data = decoded.substr(3);
    }
    s.grade = record.symbol.grade;
    s.letter = record.symbol.letter;
    s.notation = record.symbol.notation;
    e.symbols.push_back(s);
    if (source.reader)
        e.reader = *source.reader;
    e.reader_port = source.port;
    e.calibration = calibration_words(record.cond.calibration);
    e.program_version = record.generator;
    e.engine_version = record.engine;
    e.results = record_json(record).dump(-1, ' ', false, json::error_handler_t::replace);
    e.scans = source.scans;
    return e;
}

kept_entry history_keeper::keep(const verification_record &record, const verification_source &source) {
    kept_entry kept;
    if (!choice_.keep)
        return kept;
    kept.database = choice_.path;
    history::error err;
    if (choice_.path.empty()) {
        history::default_path(err);
        kept.warning = "the verification is not kept in the history: " + err.message;
        return kept;
    }
    struct stat now {};
    if (db_ && (stat(choice_.path.c_str(), &now) != 0 || now.st_dev != device_ || now.st_ino != inode_))
        db_.reset();
    if (!db_) {
        db_ = history::database::open(choice_.path, history::database::access::append, err);
        if (db_ && stat(choice_.path.c_str(), &now) == 0) {
            device_ = now.st_dev;
            inode_ = now.st_ino;
        }
    }
    history::entry e = entry_of(record, source);
    std::string warning;
    if (!db_ || !db_->append(e, err, warning)) {
        db_.reset();
        kept.warning = "the verification is not kept in the history: " + err.message;
        return kept;
    }
    kept.mark = {e.id, e.hash};
    if (!warning.empty())
        kept.warning = "history entry " + std::to_string(e.id) + " is kept, but " + warning;
    return kept;
}

json kept_json(const kept_entry &kept) {
    if (kept.database.empty() && kept.warning.empty())
        return nullptr;
    return {{"database", kept.database},
            {"entry", kept.mark.id > 0 ? json(kept.mark.id) : json(nullptr)},
            {"hash", kept.mark.id > 0 ? json(kept.mark.hash) : json(nullptr)},
            {"warning", kept.warning.empty() ? json(nullptr) : json(kept.warning)}};
}

} // namespace host
