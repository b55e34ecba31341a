// Opening the history database: where it lives, its private directory and
// file, the connection's settings, whose database it is, and the schema's
// numbered steps.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "history/schema_sql.h"
#include "history/store.h"

namespace history {

using namespace store;

namespace {

// PRAGMA application_id of a history database: "KSTR".
constexpr long long application_id = 0x4B535452;

// The oldest schema version read as it is, without recording: every step
// since has changed nothing that is read (step 2 only lets a verdict be
// "not checked"). A step that changes what is read raises it.
constexpr long long oldest_read_version = 1;

std::string dir_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A failure of the system's call on `what`, with its reason.
error system_failure(const std::string &what, int err) {
    failure kind = err == EACCES || err == EPERM    ? failure::permission
                   : err == EROFS                   ? failure::read_only
                   : err == ENOSPC || err == EDQUOT ? failure::full
                   : err == ENOENT                  ? failure::not_found
                                                    : failure::io;
    return error{kind, what + ": " + strerror(err)};
}

// Creates the directory and its missing parents, each readable by its
// owner only; directories that exist are left as they are.
bool make_private_dirs(const std::string &dir, error &err) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        err = system_failure("cannot create the history directory " + dir, ENOTDIR);
        return false;
    }
    size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_private_dirs(dir.substr(0, slash), err))
        return false;
    // chmod as well: the umask may have taken the owner's own rights away.
    if (mkdir(dir.c_str(), 0700) == 0 ? chmod(dir.c_str(), 0700) == 0
                                      : errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    err = system_failure("cannot create the history directory " + dir, errno);
    return false;
}

// Creates an empty database file readable by its owner only, unless one is
// there. SQLite gives its -wal and -shm files the database file's mode.
bool create_private_file(const std::string &path, error &err) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return true;
        err = system_failure("cannot create the history database " + path, errno);
        return false;
    }
    bool ok = fchmod(fd, 0600) == 0;
    int chmod_errno = errno;
    close(fd);
    if (!ok)
        err = system_failure("cannot make the history database " + path + " private", chmod_errno);
    return ok;
}

// Runs every statement of a script; SQLITE_OK or the first failure.
int run_script(sqlite3 *db, const std::string &script) {
    const char *at = script.c_str();
    while (*at) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        int rc = sqlite3_prepare_v2(db, at, -1, &stmt, &tail);
        if (rc != SQLITE_OK)
            return rc;
        if (stmt) {
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
                ;
            sqlite3_finalize(stmt);
            if (rc != SQLITE_DONE)
                return rc;
        }
        if (tail == at)
            break;
        at = tail;
    }
    return SQLITE_OK;
}

// What the database says of itself: its application id, schema version and
// number of schema objects.
struct identity {
    long long application = 0, version = 0, objects = 0;
};

int read_identity(sqlite3 *db, identity &out) {
    const char *const queries[] = {"PRAGMA application_id", "PRAGMA user_version",
                                   "SELECT count(*) FROM sqlite_schema"};
    long long *const fields[] = {&out.application, &out.version, &out.objects};
    for (int k = 0; k < 3; k++) {
        statement s(db, queries[k]);
        int rc = s.step();
        if (rc != SQLITE_ROW)
            return rc;
        *fields[k] = s.integer(0);
    }
    return SQLITE_OK;
}

// A database this program may use: a history database of a schema version
// it knows, or a new empty one.
bool check_identity(const identity &id, const std::string &path, error &err) {
    long long known = (long long)schema_steps().size();
    if (id.application == 0 && id.version == 0 && id.objects == 0)
        return true;
    if (id.application != application_id) {
        err = {failure::not_history, "history database " + path +
                                         " is an SQLite database of something else " + "(application id " +
                                         std::to_string(id.application) + "), not a kestrel history"};
        return false;
    }
    if (id.version > known) {
        err = {failure::schema, "history database " + path + " has schema version " +
                                    std::to_string(id.version) + ", newer than this program's " +
                                    std::to_string(known) + ": a newer kestrel recorded in it"};
        return false;
    }
    return true;
}

} // namespace

namespace store {

const std::vector<std::string> &schema_steps() {
    static const std::vector<std::string> steps = [] {
        // Each "-- step N:" line starts the next step; what comes before
        // the first one is the file's own description.
        std::vector<std::string> out;
        const std::string text = schema_sql, marker = "-- step ";
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            if (text.compare(at, marker.size(), marker) == 0)
                out.emplace_back();
            if (!out.empty())
                out.back() += text.substr(at, end - at);
            at = end;
        }
        return out;
    }();
    return steps;
}

} // namespace store

const char *failure_name(failure kind) {
    static const char *const names[] = {"none",      "location",      "permission",  "not found", "read-only",
                                        "locked",    "corrupt",       "not history", "schema",    "disk full",
                                        "i/o error", "invalid entry", "no entry",    "internal"};
    static_assert(std::size(names) == (size_t)failure::internal + 1, "one name per failure");
    return names[(int)kind];
}

const char *verdict_text(verdict_t v) {
    static const char *const texts[] = {"none", "pass", "fail", "not checked"};
    static_assert(std::size(texts) == (size_t)verdict_t::not_checked + 1, "one text per verdict");
    return texts[(int)v];
}

bool verdict_of(const std::string &text, verdict_t &out) {
    for (verdict_t v : {verdict_t::none, verdict_t::pass, verdict_t::fail, verdict_t::not_checked})
        if (text == verdict_text(v)) {
            out = v;
            return true;
        }
    return false;
}

const char *source_text(source_t s) { return s == source_t::reader ? "reader" : "files"; }

bool source_of(const std::string &text, source_t &out) {
    for (source_t s : {source_t::reader, source_t::files})
        if (text == source_text(s)) {
            out = s;
            return true;
        }
    return false;
}

std::string utc_text(long long time) {
    time_t t = (time_t)time;
    struct tm tm;
    char buf[32];
    if (!gmtime_r(&t, &tm) || strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0)
        return std::to_string(time);
    return buf;
}

bool utc_time(const std::string &text, long long &out) {
    struct tm tm = {};
    int consumed = 0;
    if (text.size() != 20 ||
        sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
               &tm.tm_min, &tm.tm_sec, &consumed) != 6 ||
        consumed != 20)
        return false;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    out = (long long)timegm(&tm);
    return utc_text(out) == text;
}

std::string default_path(error &err) {
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/kestrel/history.sqlite";
    std::string home;
    if (const char *h = std::getenv("HOME"); h && *h)
        home = h;
    else if (const struct passwd *pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        home = pw->pw_dir;
    if (home.empty()) {
        err = {failure::location, "no home directory is known for the history database: set HOME or "
                                  "XDG_DATA_HOME, or name the database"};
        return "";
    }
    return home + "/.local/share/kestrel/history.sqlite";
}

std::string head_path(const std::string &database_path) { return database_path + ".head"; }

database::database(sqlite3 *db, std::string path, access how, int busy_timeout_ms)
    : db_(db), path_(std::move(path)), access_(how), busy_timeout_ms_(busy_timeout_ms) {}

database::database(database &&other) noexcept
    : db_(other.db_), path_(std::move(other.path_)), access_(other.access_),
      busy_timeout_ms_(other.busy_timeout_ms_), empty_(other.empty_) {
    other.db_ = nullptr;
}

database &database::operator=(database &&other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(db_);
        db_ = other.db_;
        path_ = std::move(other.path_);
        access_ = other.access_;
        busy_timeout_ms_ = other.busy_timeout_ms_;
        empty_ = other.empty_;
        other.db_ = nullptr;
    }
    return *this;
}

database::~database() { sqlite3_close_v2(db_); }

std::optional<database> database::open(const std::string &path, access how, error &err, int busy_timeout_ms) {
    err = error{};
    if (path.empty()) {
        err = {failure::location, "no history database named"};
        return std::nullopt;
    }
    if (how == access::append) {
        if (!make_private_dirs(dir_of(path), err) || !create_private_file(path, err))
            return std::nullopt;
    } else if (struct stat st; stat(path.c_str(), &st) != 0) {
        err = system_failure("no history database at " + path, errno);
        return std::nullopt;
    }
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             how == access::append ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr);
    database d(db, path, how, busy_timeout_ms); // closes the connection on every way out
    if (rc != SQLITE_OK) {
        err = sqlite_failure(db, rc, path, busy_timeout_ms);
        return std::nullopt;
    }
    if (!d.prepare(err))
        return std::nullopt;
    return std::optional<database>(std::move(d));
}

int database::use_wal(std::string &mode) {
    // Turning a new database over to write-ahead logging takes it whole for
    // a moment, and SQLite answers a program that turns it over or reads it
    // at that moment "busy" at once, without the wait it allows for other
    // locks: several programs opening a new database together would fail.
    // The switch is tried again, with growing pauses, for as long as that
    // wait would last.
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int pause_us = 1000;; pause_us = std::min(2 * pause_us, 50000)) {
        statement wal(db_, "PRAGMA journal_mode = WAL");
        int rc = wal.step();
        mode = rc == SQLITE_ROW ? wal.text(0) : "";
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        double waited_ms =
            (double)(now.tv_sec - start.tv_sec) * 1e3 + (double)(now.tv_nsec - start.tv_nsec) / 1e6;
        if ((rc & 0xFF) != SQLITE_BUSY || waited_ms >= busy_timeout_ms_)
            return rc;
        usleep((useconds_t)pause_us);
    }
}

bool database::prepare(error &err) {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busy_timeout_ms_);
    // SQLite opens a file it may not write read-only without a word.
    if (access_ == access::append && sqlite3_db_readonly(db_, "main") == 1) {
        err = {failure::read_only,
               "history database " + path_ + " is read-only (the file may not be written)"};
        return false;
    }
    int rc = execute(db_, "PRAGMA foreign_keys = ON");
    if (rc == SQLITE_OK && access_ == access::append) {
        // Write-ahead logging: readers never wait for a writer, and a
        // commit is one append to the log, synced before it returns.
        std::string mode;
        rc = use_wal(mode);
        if (rc == SQLITE_ROW && mode != "wal") {
            err = {failure::internal, "history database " + path_ +
                                          " cannot use write-ahead logging (journal mode " + mode + ")"};
            return false;
        }
        if (rc == SQLITE_ROW)
            rc = execute(db_, "PRAGMA synchronous = FULL");
    }
    identity id;
    if (rc == SQLITE_OK) {
        // The three figures from one snapshot: read one by one, they could
        // straddle another program's making of the schema, and a new
        // database would show its tables beside an application id still 0,
        // as if it belonged to something else.
        transaction snapshot(db_, "BEGIN");
        rc = snapshot.status();
        if (rc == SQLITE_OK)
            rc = read_identity(db_, id);
    }
    if (rc != SQLITE_OK) {
        err = sqlite_failure(db_, rc, path_, busy_timeout_ms_);
        return false;
    }
    if (!check_identity(id, path_, err))
        return false;
    long long known = (long long)schema_steps().size();
    if (access_ == access::append)
        return id.version == known || migrate(err);
    if (id.version != 0 && id.version < oldest_read_version) {
        err = {failure::schema, "history database " + path_ + " has the older schema version " +
                                    std::to_string(id.version) +
                                    "; recording with this program brings it to " + std::to_string(known)};
        return false;
    }
    empty_ = id.version == 0;
    return true;
}

bool database::migrate(error &err) {
    // A step may build a table again (a constraint cannot be changed in
    // place), which foreign keys would refuse while its rows are away: they
    // are off during the steps (SQLite changes them only outside a
    // transaction) and checked as a whole before the commit.
    int rc = execute(db_, "PRAGMA foreign_keys = OFF");
    bool ok = rc == SQLITE_OK && run_steps(err);
    if (rc == SQLITE_OK)
        rc = execute(db_, "PRAGMA foreign_keys = ON");
    if (ok && rc != SQLITE_OK) {
        err = sqlite_failure(db_, rc, path_, busy_timeout_ms_);
        ok = false;
    }
    return ok;
}

bool database::run_steps(error &err) {
    transaction t(db_, "BEGIN IMMEDIATE");
    int rc = t.status();
    // Read again under the write lock: another program may have just done it.
    identity id;
    if (rc == SQLITE_OK)
        rc = read_identity(db_, id);
    if (rc == SQLITE_OK && !check_identity(id, path_, err))
        return false;
    const std::vector<std::string> &steps = schema_steps();
    for (long long step = id.version + 1; rc == SQLITE_OK && step <= (long long)steps.size(); step++) {
        if ((rc = run_script(db_, steps[step - 1])) == SQLITE_OK &&
            (rc = read_identity(db_, id)) == SQLITE_OK && id.version != step) {
            err = {failure::internal, "schema step " + std::to_string(step) + " does not set its version"};
            return false;
        }
    }
    if (rc == SQLITE_OK) {
        statement check(db_, "PRAGMA foreign_key_check");
        if ((rc = check.step()) == SQLITE_ROW) {
            err = {failure::corrupt, "history database " + path_ +
                                         " holds rows of entries it does not hold (" + check.text(0) +
                                         "); its schema was not brought up to date"};
            return false;
        }
        rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    if (rc == SQLITE_OK)
        rc = t.commit();
    if (rc != SQLITE_OK)
        err = sqlite_failure(db_, rc, path_, busy_timeout_ms_);
    return rc == SQLITE_OK;
}

} // namespace history
