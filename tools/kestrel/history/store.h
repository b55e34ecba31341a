// Inside the history store, shared by its files and its tests: prepared
// statements, an entry's rows as SQLite holds them, SQLite's failures as the
// store's, the hashed byte form and the head file.
#pragma once

#include <sqlite3.h>
#include <string>
#include <variant>
#include <vector>

#include "history/history.h"

namespace history::store {

// ---- Values and rows ---------------------------------------------------------------

// A value as SQLite holds it: NULL, integer, real, text or blob.
struct blob {
    std::string bytes;
    bool operator==(const blob &) const = default;
};
using value = std::variant<std::monostate, long long, double, std::string, blob>;
using row = std::vector<value>;

// A real as stored: SQLite keeps a real of whole value as an integer on disk
// and gives back +0.0 for -0.0, so -0.0 is stored as +0.0 from the start.
value real(double v);

// The columns of each table, in the order that they are bound, read and
// hashed. An entry's own columns come first, those a list shows leading;
// the rows of reasons, symbols and scans belong to the entry by their entry
// column, which is not among theirs.
#define HISTORY_SUMMARY_COLUMNS "id, time, operator, job, lot, product, note, command, source, verdict"
#define HISTORY_DETAIL_COLUMNS                                                                               \
    "reader, reader_port, calibration, program_version, engine_version, results, form, prev_hash"
#define HISTORY_ENTRY_COLUMNS HISTORY_SUMMARY_COLUMNS ", " HISTORY_DETAIL_COLUMNS
#define HISTORY_REASON_COLUMNS "number, text"
#define HISTORY_SYMBOL_COLUMNS "number, symbology, identifier, data, grade, letter, notation"
#define HISTORY_SCAN_COLUMNS                                                                                 \
    "number, symbol, kind, calmin, calmax, profile, symbologies, check_mode, msi_check, aperture, "          \
    "mm_per_sample, wavelength, origin, origin_sha256"
constexpr int summary_columns = 10, entry_columns = 18, reason_columns = 2, symbol_columns = 7,
              scan_columns = 14;

// Everything stored for one entry: its row, its hash, and the rows of its
// reasons, symbols and scans in number order.
struct entry_rows {
    row entry;
    std::string hash;
    std::vector<row> reasons, symbols, scans;
};

// The rows an append stores for an entry (its id and prev_hash included).
entry_rows rows_of(const entry &e);
// The entry the rows describe; false with the column that holds no value
// of the kind the entry needs.
bool entry_of(const entry_rows &rows, entry &out, std::string &problem);
// The summary from a row of HISTORY_SUMMARY_COLUMNS; false as entry_of.
bool summary_of(const row &r, entry_summary &out, std::string &problem);
bool symbol_of(const row &r, symbol_result &out, std::string &problem);

// The reader's record in its stored form, 302 bytes little-endian at the
// record's own offsets, and back.
std::string record_bytes(const readerinfo_t &rec);
bool record_of(const std::string &bytes, readerinfo_t &out);

// ---- Statements -------------------------------------------------------------------

// A prepared statement, finalized with its owner. The first failure of
// preparing or binding is kept and returned by step.
class statement {
public:
    statement(sqlite3 *db, const char *sql);
    ~statement();
    statement(const statement &) = delete;
    statement &operator=(const statement &) = delete;

    // Binds the values from parameter `first` (1-based) on.
    void bind(int first, const row &values);
    void bind(int index, const value &v);
    // SQLITE_ROW, SQLITE_DONE or the failure.
    int step();
    // Ready to run again with new bindings.
    void reset();
    // The number of parameters the statement takes.
    int parameters() const;

    value column(int col) const;
    // `count` columns from `first`.
    row columns(int first, int count) const;
    long long integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col) const;

private:
    sqlite3_stmt *stmt_ = nullptr;
    int status_ = SQLITE_OK;
};

// Runs a statement that returns no rows; SQLITE_OK or the failure.
int execute(sqlite3 *db, const char *sql);

// A transaction begun with `begin` ("BEGIN IMMEDIATE" takes the write lock
// at once, waiting up to the busy timeout; "BEGIN" reads one snapshot),
// rolled back when it ends uncommitted.
class transaction {
public:
    transaction(sqlite3 *db, const char *begin) : db_(db), status_(execute(db, begin)) {}
    ~transaction() {
        if (status_ == SQLITE_OK && !committed_)
            execute(db_, "ROLLBACK");
    }
    transaction(const transaction &) = delete;
    transaction &operator=(const transaction &) = delete;
    // SQLITE_OK when it began, or the failure.
    int status() const { return status_; }
    int commit() {
        int rc = execute(db_, "COMMIT");
        committed_ = rc == SQLITE_OK;
        return rc;
    }

private:
    sqlite3 *db_;
    int status_;
    bool committed_ = false;
};

// Reads everything stored for entries, one at a time, with statements
// prepared once.
class entry_reader {
public:
    explicit entry_reader(sqlite3 *db);
    // SQLITE_ROW with the entry's rows, SQLITE_DONE when there is no such
    // entry, or the failure.
    int read(long long id, entry_rows &out);
    // Only its reasons and symbols, for a summary.
    int read_reasons_and_symbols(long long id, entry_rows &out);

private:
    int read_children(statement &s, long long id, int count, std::vector<row> &out);
    statement entry_, reasons_, symbols_, scans_;
};

// ---- Failures ---------------------------------------------------------------------

// An SQLite result code as the store's failure, with a message naming the
// database: "history database PATH is locked by another program (...)".
error sqlite_failure(sqlite3 *db, int rc, const std::string &path, int busy_timeout_ms);

// ---- The schema -------------------------------------------------------------------

// The schema's numbered steps (schema.sql): element k brings a database
// from version k to version k + 1, so the schema's version is their count.
const std::vector<std::string> &schema_steps();

// ---- The chain --------------------------------------------------------------------

// The version of the byte form that append hashes entries in.
constexpr long long current_form = 1;
// The hash that the first entry holds for the entry before it.
extern const std::string genesis_hash;

// The bytes hashed for an entry (docs/history.md): a tag, the entry's row,
// then the count and rows of its reasons, symbols and scans.
std::string canonical_form(const entry_rows &rows);
// SHA-256 of the bytes in 64 lowercase hex digits.
std::string sha256_hex(const std::string &bytes);
// Whether the text is such a hash: 64 lowercase hex digits.
bool is_hex_hash(const std::string &s);

// The head file: the id and hash of the newest entry, one line "ID HASH".
struct head {
    long long id = 0;
    std::string hash;
};
enum class head_state { missing, unreadable, present };
// Reads the head file; unreadable with the reason in `why` when it cannot
// be read or is not as write_head writes it.
head_state read_head(const std::string &path, head &out, std::string &why);
// Replaces the head file atomically (a synced temporary file renamed over
// it), readable by its owner only. False with the reason.
bool write_head(const std::string &path, const head &h, std::string &why);

} // namespace history::store
