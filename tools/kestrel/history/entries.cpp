// Recording an entry, and reading entries back: a list with filters, one
// entry with everything stored for it, and the export's rows.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "history/store.h"

namespace history {

using namespace store;

namespace {

bool finite(double v) { return std::isfinite(v); }

// What append refuses, with the reason: what could not be read back or
// graded again as it was.
bool valid_entry(const entry &e, std::string &problem) {
    if (e.source == source_t::reader && !e.reader)
        problem = "a verification from a reader without the reader's record";
    else if (e.source == source_t::files && e.reader)
        problem = "a verification from files with a reader's record";
    for (size_t k = 0; k < e.symbols.size() && problem.empty(); k++)
        if (!finite(e.symbols[k].grade))
            problem = "symbol " + std::to_string(k + 1) + " has no finite grade";
    for (size_t k = 0; k < e.scans.size() && problem.empty(); k++) {
        const scan_input &s = e.scans[k];
        std::string scan = "scan " + std::to_string(k + 1);
        bool samples = s.kind == profile_t::samples;
        if (samples ? s.samples.empty() || !s.reflectance.empty()
                    : s.reflectance.empty() || !s.samples.empty())
            problem = scan + (samples ? " has no samples, or reflectances as well"
                                      : " has no reflectances, or samples as well");
        else if (s.symbol < 0 || s.symbol > (int)e.symbols.size())
            problem = scan + " names symbol " + std::to_string(s.symbol) + ", which the entry does not hold";
        else if (!finite(s.options.mm_per_sample))
            problem = scan + " has no finite distance between samples";
        else if (!s.origin.empty() && !is_hex_hash(s.origin_sha256))
            problem = scan + " names the file " + s.origin + " without its content's SHA-256";
        for (double v : s.reflectance)
            if (problem.empty() && !finite(v))
                problem = scan + " holds a reflectance that is not a finite number";
    }
    return problem.empty();
}

// Inserts the child rows of entry `id`: each statement takes the entry's id
// and then the row's values.
int insert_children(sqlite3 *db, const char *sql, long long id, int columns, const std::vector<row> &rows) {
    statement s(db, sql);
    if (s.parameters() != columns + 1)
        return SQLITE_INTERNAL;
    for (const row &r : rows) {
        s.reset();
        s.bind(1, value{id});
        s.bind(2, r);
        int rc = s.step();
        if (rc != SQLITE_DONE)
            return rc;
    }
    return SQLITE_OK;
}

// Brings the head file up to the newest entry, under the database's write
// lock so that head files are written in the order of their entries. A head
// file that names what the database does not hold is evidence and is left
// as it is. "" or the reason the head file was not brought up to date.
std::string name_newest_in_head(sqlite3 *db, const std::string &path, int busy_timeout_ms) {
    transaction t(db, "BEGIN IMMEDIATE");
    int rc = t.status();
    if (rc != SQLITE_OK)
        return sqlite_failure(db, rc, path, busy_timeout_ms).message;
    head newest{0, genesis_hash}, named;
    std::string why;
    {
        statement s(db, "SELECT id, hash FROM entries ORDER BY id DESC LIMIT 1");
        if ((rc = s.step()) == SQLITE_ROW)
            newest = {s.integer(0), s.text(1)};
    }
    const std::string file = head_path(path);
    head_state state =
        rc == SQLITE_ROW || rc == SQLITE_DONE ? read_head(file, named, why) : head_state::unreadable;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        why = sqlite_failure(db, rc, path, busy_timeout_ms).message;
    } else if (state == head_state::present) {
        std::string held = genesis_hash;
        if (named.id != 0) {
            statement s(db, "SELECT hash FROM entries WHERE id = ?");
            s.bind(1, value{named.id});
            held = s.step() == SQLITE_ROW ? s.text(0) : std::string();
        }
        if (held != named.hash)
            why = "the head file " + file + " names entry " + std::to_string(named.id) +
                  " with a hash the database does not hold: entries were removed or changed (kestrel history "
                  "verify); it is left as it is";
        else if (newest.id > named.id && !write_head(file, newest, why))
            why = "the head file was not written: " + why;
    } else if (state == head_state::missing) {
        if (!write_head(file, newest, why))
            why = "the head file was not written: " + why;
    } else {
        why += "; it is left as it is";
    }
    return why;
}

// Writes a head file that names no entry, unless there is a head file.
bool write_empty_head_if_missing(const std::string &path, std::string &why) {
    head h;
    std::string unread;
    return read_head(head_path(path), h, unread) != head_state::missing ||
           write_head(head_path(path), head{0, genesis_hash}, why);
}

void fill_reasons_and_symbols(const entry_rows &rows, entry_summary &out, std::string &problem) {
    out.reasons.clear();
    out.symbols.clear();
    for (const row &r : rows.reasons) {
        const std::string *text = r.size() == reason_columns ? std::get_if<std::string>(&r[1]) : nullptr;
        if (!text && problem.empty())
            problem = "reasons column 2 is not a text";
        out.reasons.push_back(text ? *text : std::string());
    }
    for (const row &r : rows.symbols) {
        out.symbols.emplace_back();
        symbol_of(r, out.symbols.back(), problem);
    }
}

} // namespace

bool database::append(entry &e, error &err, std::string &warning) {
    err = error{};
    warning.clear();
    if (access_ != access::append) {
        err = {failure::internal, "history database " + path_ + " is open for reading only"};
        return false;
    }
    std::string problem;
    if (!valid_entry(e, problem)) {
        err = {failure::invalid_entry, "history entry not recorded: " + problem};
        return false;
    }
    auto fail = [&](int code) {
        err = sqlite_failure(db_, code, path_, busy_timeout_ms_);
        e.id = 0;
        e.prev_hash.clear();
        e.hash.clear();
        return false;
    };
    transaction t(db_, "BEGIN IMMEDIATE");
    int rc = t.status();
    if (rc != SQLITE_OK)
        return fail(rc);
    long long last = 0, used = 0;
    std::string prev = genesis_hash;
    {
        statement newest(db_, "SELECT id, hash FROM entries ORDER BY id DESC LIMIT 1");
        if ((rc = newest.step()) == SQLITE_ROW) {
            last = newest.integer(0);
            prev = newest.text(1);
        } else if (rc != SQLITE_DONE) {
            return fail(rc);
        }
        // An id is never given twice: not one whose entry was removed and
        // left rows behind, nor one the head file names.
        statement highest(db_, "SELECT max((SELECT coalesce(max(entry), 0) FROM reasons), "
                               "(SELECT coalesce(max(entry), 0) FROM symbols), "
                               "(SELECT coalesce(max(entry), 0) FROM scans))");
        if ((rc = highest.step()) != SQLITE_ROW)
            return fail(rc);
        used = highest.integer(0);
    }
    head named;
    std::string why;
    if (read_head(head_path(path_), named, why) == head_state::present)
        used = std::max(used, named.id);
    // A new database's head file names no entry yet, so that a head file
    // missing later means removal, even when a program ends between
    // recording the first entry and naming it.
    else if (last == 0 && !write_empty_head_if_missing(path_, why))
        warning = "the head file was not written: " + why;

    e.id = std::max(last, used) + 1;
    e.prev_hash = prev;
    entry_rows rows = rows_of(e);
    e.hash = rows.hash = sha256_hex(canonical_form(rows));
    {
        statement insert(db_, "INSERT INTO entries (" HISTORY_ENTRY_COLUMNS ", hash) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (insert.parameters() != entry_columns + 1)
            return fail(SQLITE_INTERNAL);
        insert.bind(1, rows.entry);
        insert.bind(entry_columns + 1, value{rows.hash});
        if ((rc = insert.step()) != SQLITE_DONE)
            return fail(rc);
    }
    if ((rc = insert_children(db_, "INSERT INTO reasons (entry, " HISTORY_REASON_COLUMNS ") VALUES (?, ?, ?)",
                              e.id, reason_columns, rows.reasons)) != SQLITE_OK ||
        (rc = insert_children(db_,
                              "INSERT INTO symbols (entry, " HISTORY_SYMBOL_COLUMNS ") "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                              e.id, symbol_columns, rows.symbols)) != SQLITE_OK ||
        (rc = insert_children(db_,
                              "INSERT INTO scans (entry, " HISTORY_SCAN_COLUMNS ") "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                              e.id, scan_columns, rows.scans)) != SQLITE_OK ||
        (rc = t.commit()) != SQLITE_OK)
        return fail(rc);

    std::string head_warning = name_newest_in_head(db_, path_, busy_timeout_ms_);
    if (!head_warning.empty())
        warning += (warning.empty() ? "" : "; ") + head_warning;
    return true;
}

bool database::list(const filter &f, std::vector<entry_summary> &out, error &err) const {
    out.clear();
    err = error{};
    if (empty_)
        return true;
    statement q(db_,
                "SELECT " HISTORY_SUMMARY_COLUMNS ", hash FROM entries "
                "WHERE (?1 IS NULL OR time >= ?1) AND (?2 IS NULL OR time < ?2) "
                "AND (?3 IS NULL OR job = ?3) AND (?4 IS NULL OR lot = ?4) AND (?5 IS NULL OR verdict = ?5) "
                "AND (?6 IS NULL OR EXISTS (SELECT 1 FROM symbols "
                "WHERE symbols.entry = entries.id AND instr(symbols.data, ?6) > 0)) "
                "ORDER BY id");
    auto optional_value = [](const auto &o) { return o ? value{*o} : value{std::monostate{}}; };
    q.bind(1, optional_value(f.since));
    q.bind(2, optional_value(f.until));
    q.bind(3, optional_value(f.job));
    q.bind(4, optional_value(f.lot));
    q.bind(5, f.verdict ? value{std::string(verdict_text(*f.verdict))} : value{std::monostate{}});
    // Data is compared as bytes, as it is stored.
    q.bind(6, f.data ? value{blob{*f.data}} : value{std::monostate{}});
    entry_reader reader(db_);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        entry_summary s;
        entry_rows rows;
        std::string problem;
        summary_of(q.columns(0, summary_columns), s, problem);
        s.hash = q.text(summary_columns);
        if ((rc = reader.read_reasons_and_symbols(s.id, rows)) != SQLITE_ROW)
            break;
        fill_reasons_and_symbols(rows, s, problem);
        if (!problem.empty()) {
            err = {failure::corrupt,
                   "history database " + path_ + " holds an entry that cannot be read (" + problem + ")"};
            return false;
        }
        out.push_back(std::move(s));
    }
    if (rc != SQLITE_DONE) {
        err = sqlite_failure(db_, rc, path_, busy_timeout_ms_);
        out.clear();
        return false;
    }
    return true;
}

bool database::get(long long id, entry &out, error &err) const {
    err = error{};
    entry_rows rows;
    int rc = empty_ ? SQLITE_DONE : entry_reader(db_).read(id, rows);
    if (rc == SQLITE_DONE) {
        err = {failure::no_entry, "history database " + path_ + " holds no entry " + std::to_string(id)};
        return false;
    }
    if (rc != SQLITE_ROW) {
        err = sqlite_failure(db_, rc, path_, busy_timeout_ms_);
        return false;
    }
    std::string problem;
    if (!entry_of(rows, out, problem)) {
        err = {failure::corrupt, "history database " + path_ + " holds an entry " + std::to_string(id) +
                                     " that cannot be read (" + problem + ")"};
        return false;
    }
    return true;
}

std::vector<std::string> export_header() {
    return {"entry",   "time",   "operator", "job",      "lot",    "product",   "note",
            "command", "source", "verdict",  "reasons",  "symbol", "symbology", "identifier",
            "data",    "grade",  "letter",   "notation", "hash"};
}

std::vector<std::vector<std::string>> export_rows(const std::vector<entry_summary> &entries) {
    std::vector<std::vector<std::string>> rows;
    for (const entry_summary &e : entries) {
        std::string reasons;
        for (const std::string &r : e.reasons)
            reasons += (reasons.empty() ? "" : "; ") + r;
        std::vector<std::string> common = {std::to_string(e.id),
                                           utc_text(e.time),
                                           e.operator_name,
                                           e.job,
                                           e.lot,
                                           e.product,
                                           e.note,
                                           e.command,
                                           source_text(e.source),
                                           verdict_text(e.verdict),
                                           reasons};
        for (size_t k = 0; k < std::max<size_t>(e.symbols.size(), 1); k++) {
            std::vector<std::string> r = common;
            if (k < e.symbols.size()) {
                const symbol_result &s = e.symbols[k];
                char grade[16];
                snprintf(grade, sizeof grade, "%.1f", s.grade);
                r.insert(r.end(), {std::to_string(k + 1), s.symbology, s.identifier, s.data, grade,
                                   std::string(1, s.letter), s.notation});
            } else {
                r.insert(r.end(), 7, std::string());
            }
            r.push_back(e.hash);
            rows.push_back(std::move(r));
        }
    }
    return rows;
}

} // namespace history
