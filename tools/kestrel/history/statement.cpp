// Prepared statements of the history store, the reader of an entry's rows,
// and SQLite's failures as the store's.
#include <cerrno>

#include "history/store.h"

namespace history::store {

value real(double v) { return v + 0.0; }

statement::statement(sqlite3 *db, const char *sql) {
    status_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
}

statement::~statement() { sqlite3_finalize(stmt_); }

void statement::bind(int first, const row &values) {
    for (size_t k = 0; k < values.size(); k++)
        bind(first + (int)k, values[k]);
}

void statement::bind(int index, const value &v) {
    if (status_ != SQLITE_OK)
        return;
    int rc = SQLITE_OK;
    if (const long long *i = std::get_if<long long>(&v))
        rc = sqlite3_bind_int64(stmt_, index, *i);
    else if (const double *d = std::get_if<double>(&v))
        rc = sqlite3_bind_double(stmt_, index, *d);
    else if (const std::string *t = std::get_if<std::string>(&v))
        rc = sqlite3_bind_text64(stmt_, index, t->data(), t->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else if (const blob *b = std::get_if<blob>(&v))
        rc = sqlite3_bind_blob64(stmt_, index, b->bytes.data(), b->bytes.size(), SQLITE_TRANSIENT);
    else
        rc = sqlite3_bind_null(stmt_, index);
    status_ = rc;
}

int statement::step() { return status_ != SQLITE_OK ? status_ : sqlite3_step(stmt_); }

void statement::reset() {
    if (!stmt_)
        return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    status_ = SQLITE_OK;
}

int statement::parameters() const { return stmt_ ? sqlite3_bind_parameter_count(stmt_) : 0; }

value statement::column(int col) const {
    switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER: return (long long)sqlite3_column_int64(stmt_, col);
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, col);
    case SQLITE_TEXT: return text(col);
    case SQLITE_BLOB: {
        const void *p = sqlite3_column_blob(stmt_, col);
        int n = sqlite3_column_bytes(stmt_, col);
        return blob{p ? std::string((const char *)p, (size_t)n) : std::string()};
    }
    default: return std::monostate{};
    }
}

row statement::columns(int first, int count) const {
    row r;
    r.reserve((size_t)count);
    for (int c = first; c < first + count; c++)
        r.push_back(column(c));
    return r;
}

std::string statement::text(int col) const {
    const unsigned char *p = sqlite3_column_text(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string((const char *)p, (size_t)n) : std::string();
}

int execute(sqlite3 *db, const char *sql) {
    statement s(db, sql);
    int rc = s.step();
    while (rc == SQLITE_ROW)
        rc = s.step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

entry_reader::entry_reader(sqlite3 *db)
    : entry_(db, "SELECT " HISTORY_ENTRY_COLUMNS ", hash FROM entries WHERE id = ?"),
      reasons_(db, "SELECT " HISTORY_REASON_COLUMNS " FROM reasons WHERE entry = ? ORDER BY number"),
      symbols_(db, "SELECT " HISTORY_SYMBOL_COLUMNS " FROM symbols WHERE entry = ? ORDER BY number"),
      scans_(db, "SELECT " HISTORY_SCAN_COLUMNS " FROM scans WHERE entry = ? ORDER BY number") {}

int entry_reader::read(long long id, entry_rows &out) {
    out = entry_rows{};
    entry_.reset();
    entry_.bind(1, value{id});
    int rc = entry_.step();
    if (rc != SQLITE_ROW)
        return rc;
    out.entry = entry_.columns(0, entry_columns);
    out.hash = entry_.text(entry_columns);
    entry_.reset();
    rc = read_reasons_and_symbols(id, out);
    return rc == SQLITE_ROW ? read_children(scans_, id, scan_columns, out.scans) : rc;
}

int entry_reader::read_reasons_and_symbols(long long id, entry_rows &out) {
    int rc = read_children(reasons_, id, reason_columns, out.reasons);
    return rc == SQLITE_ROW ? read_children(symbols_, id, symbol_columns, out.symbols) : rc;
}

int entry_reader::read_children(statement &s, long long id, int count, std::vector<row> &out) {
    out.clear();
    s.reset();
    s.bind(1, value{id});
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        out.push_back(s.columns(0, count));
    s.reset();
    return rc == SQLITE_DONE ? SQLITE_ROW : rc;
}

error sqlite_failure(sqlite3 *db, int rc, const std::string &path, int busy_timeout_ms) {
    failure kind = failure::internal;
    std::string what = "failed";
    switch (rc & 0xFF) {
    case SQLITE_READONLY:
        kind = failure::read_only;
        what = "is read-only";
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        kind = failure::locked;
        what = "is locked by another program (waited " + std::to_string(busy_timeout_ms) + " ms)";
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        kind = failure::corrupt;
        what = "is damaged or is no database";
        break;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        kind = failure::permission;
        what = "may not be opened";
        break;
    case SQLITE_CANTOPEN: {
        int system = db ? sqlite3_system_errno(db) : 0;
        kind = system == EACCES || system == EPERM ? failure::permission
               : system == EROFS                   ? failure::read_only
                                                   : failure::io;
        what = kind == failure::permission  ? "may not be opened"
               : kind == failure::read_only ? "is on a read-only file system"
                                            : "cannot be opened";
        break;
    }
    case SQLITE_FULL:
        kind = failure::full;
        what = "cannot grow: the disk is full";
        break;
    case SQLITE_IOERR:
        kind = failure::io;
        what = "could not be read or written";
        break;
    case SQLITE_CONSTRAINT:
        kind = failure::invalid_entry;
        what = "refused the entry";
        break;
    default: break;
    }
    std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return error{kind, "history database " + path + " " + what + " (" + detail + ")"};
}

} // namespace history::store
