// The verification history: every verification kept as an entry of an
// SQLite database, each entry chained to the one before it by SHA-256 and
// the chain's newest entry also named in a head file beside the database
// (docs/history.md). Entries are only ever added.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrel/kestrel.h"
#include "kestrel/verify.h"

struct sqlite3;

namespace history {

// ---- What an entry holds ----------------------------------------------------

// none: graded against no requirement; not_checked: what could be checked
// is met, not everything could be.
enum class verdict_t { none, pass, fail, not_checked };
enum class source_t { reader, files };
enum class profile_t { samples, reflectance };

// One scan's input as it was graded: enough to grade it again.
struct scan_input {
    int symbol = 0; // number of the symbol graded from it (1, 2...), 0 for none
    profile_t kind = profile_t::samples;
    std::vector<uint8_t> samples;    // kind samples: 8-bit samples...
    unsigned calmin = 0, calmax = 0; // ...through this calibration
    std::vector<double> reflectance; // kind reflectance: finite values
    verify_options_t options{};      // the engine's options it was graded with
    std::string origin;              // the file it came from; "" from a reader
    std::string origin_sha256;       // that file's content hash, 64 hex digits
};

// One symbol graded, with its symbol grade.
struct symbol_result {
    std::string symbology;  // the engine's name ("Code 39"); "" when nothing decoded
    std::string identifier; // "]A0"; "" when nothing decoded
    std::string data;       // the decoded bytes after the identifier (ISO 8859-1, may hold NUL)
    double grade = 0;
    char letter = 'F';
    std::string notation; // grade/aperture/wavelength, e.g. "3.5/06/660"
};

// What a list shows of an entry.
struct entry_summary {
    long long id = 0;   // 1, 2, 3... in the order recorded; given by append
    long long time = 0; // seconds since 1970-01-01 UTC
    std::string operator_name, job, lot, product, note;
    std::string command; // the command that verified: "scan", "grade"
    source_t source = source_t::reader;
    verdict_t verdict = verdict_t::none;
    std::vector<std::string> reasons; // why the verdict is what it is
    std::vector<symbol_result> symbols;
    std::string hash; // SHA-256 of the entry, 64 hex digits; given by append
};

// Everything stored for an entry.
struct entry : entry_summary {
    std::optional<readerinfo_t> reader; // the reader's record; none when the source is files
    std::string reader_port;
    std::string calibration; // how reflectance was calibrated, in the caller's words
    std::string program_version, engine_version;
    std::string results; // the record of results: the JSON document the outputs render
    std::vector<scan_input> scans;
    std::string prev_hash; // the hash of the entry before; given by append
};

// ---- Failures -----------------------------------------------------------------

enum class failure {
    none,
    location,      // no path given, and no data directory known
    permission,    // the system refused access
    not_found,     // reading a database that does not exist
    read_only,     // the database or its directory cannot be written
    locked,        // another program held the database longer than the busy timeout
    corrupt,       // not a database, or a damaged one
    not_history,   // an SQLite database of something else
    schema,        // a schema version this program does not read
    full,          // the disk is full
    io,            // the system's input/output failed
    invalid_entry, // an entry append refuses (e.g. a scan without samples)
    no_entry,      // get: no entry of that id
    internal,      // anything else SQLite reports
};

// A failure and its message, which names the database and the reason, e.g.
// "history database /home/qa/.local/share/kestrel/history.sqlite is
// read-only (attempt to write a readonly database)".
struct error {
    failure kind = failure::none;
    std::string message;
};

// "read-only", "locked", "corrupt"...: a short name of the failure.
const char *failure_name(failure kind);

// ---- Where the database lives ---------------------------------------------------

// $XDG_DATA_HOME/kestrel/history.sqlite when that variable holds an absolute
// path, otherwise $HOME/.local/share/kestrel/history.sqlite (the password
// database's home when HOME is unset). "" with a location failure when no
// home is known.
std::string default_path(error &err);
// The head file beside a database: PATH.head.
std::string head_path(const std::string &database_path);

// ---- Queries ----------------------------------------------------------------------

// Filters of a list; each one given narrows it.
struct filter {
    std::optional<long long> since{}, until{}; // since <= time < until
    std::optional<std::string> job{}, lot{};   // equal to
    std::optional<std::string> data{};         // held in a symbol's data
    std::optional<verdict_t> verdict{};
};

// The chain as verify found it.
struct chain_report {
    bool intact = false;     // every entry as recorded, none removed, the head file agrees
    long long entries = 0;   // entries in the database
    long long first_bad = 0; // the first entry changed or removed; 0 when none is named
    std::string problem;     // what was found, naming that entry; "" when intact
    long long head_id = -1;  // the entry the head file names; -1 without a readable head file
    std::string note;        // what is worth knowing but no fault (a head file behind the chain)
};

// ---- The database -----------------------------------------------------------------

// How long an operation waits for another program's lock before it fails
// as locked.
constexpr int default_busy_timeout_ms = 5000;

class database {
public:
    enum class access { append, read };

    // Opens the database at `path`. For append, creates its directory
    // (0700) and file (0600) when missing and brings the schema up to date;
    // for read, the database must exist and is opened read-only. Nothing
    // with the failure in err.
    static std::optional<database> open(const std::string &path, access how, error &err,
                                        int busy_timeout_ms = default_busy_timeout_ms);

    database(database &&other) noexcept;
    database &operator=(database &&other) noexcept;
    database(const database &) = delete;
    database &operator=(const database &) = delete;
    ~database();

    const std::string &path() const { return path_; }

    // Records an entry in one transaction: gives it the next id, the hash
    // of the entry before and its own hash, then names it in the head file.
    // False with the failure, and nothing recorded. An entry recorded whose
    // head file could not be written is no failure: true, with the reason
    // in `warning`.
    bool append(entry &e, error &err, std::string &warning);

    // The entries that pass the filter, oldest first, without their scans.
    bool list(const filter &f, std::vector<entry_summary> &out, error &err) const;
    // One entry with everything stored for it; a no_entry failure when
    // there is none of that id.
    bool get(long long id, entry &out, error &err) const;
    // Checks the database file, then every entry against its hash and the
    // one before it, and the newest against the head file. False only when
    // the check could not run; its findings are in `out`.
    bool verify(chain_report &out, error &err) const;

private:
    database(sqlite3 *db, std::string path, access how, int busy_timeout_ms);
    bool prepare(error &err);
    // Switches to write-ahead logging, waiting out other programs doing the
    // same; the statement's result code, and the journal mode it reports.
    int use_wal(std::string &mode);
    bool migrate(error &err);
    bool run_steps(error &err);

    sqlite3 *db_ = nullptr;
    std::string path_;
    access access_ = access::read;
    int busy_timeout_ms_ = default_busy_timeout_ms;
    bool empty_ = false; // opened for reading before any schema was written
};

// ---- Texts ------------------------------------------------------------------------

// "none", "pass", "fail", "not checked" and "reader", "files" as stored,
// and back; false
// for another text.
const char *verdict_text(verdict_t v);
bool verdict_of(const std::string &text, verdict_t &out);
const char *source_text(source_t s);
bool source_of(const std::string &text, source_t &out);
// "2024-05-01T12:34:56Z", and back (false for another form).
std::string utc_text(long long time);
bool utc_time(const std::string &text, long long &out);

// The export: one row per symbol (an entry without a symbol gives one row
// with its symbol fields empty), under the header's names; text as stored,
// data as decoded (ISO 8859-1).
std::vector<std::string> export_header();
std::vector<std::vector<std::string>> export_rows(const std::vector<entry_summary> &entries);

} // namespace history
