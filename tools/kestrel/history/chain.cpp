// The tamper-evident chain: the byte form hashed for each entry, the head
// file beside the database, and the check of both.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include "history/store.h"

namespace history::store {

const std::string genesis_hash(64, '0');

namespace {

// Type tags of the byte form.
enum : char { tag_null = 0, tag_integer = 1, tag_real = 2, tag_text = 3, tag_blob = 4 };

void put_u64(std::string &out, uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8)
        out += (char)(v >> shift);
}

void put_bytes(std::string &out, char tag, const std::string &bytes) {
    out += tag;
    put_u64(out, bytes.size());
    out += bytes;
}

void put_value(std::string &out, const value &v) {
    if (const long long *i = std::get_if<long long>(&v)) {
        out += tag_integer;
        put_u64(out, (uint64_t)*i);
    } else if (const double *d = std::get_if<double>(&v)) {
        uint64_t bits;
        memcpy(&bits, d, sizeof bits);
        out += tag_real;
        put_u64(out, bits);
    } else if (const std::string *t = std::get_if<std::string>(&v)) {
        put_bytes(out, tag_text, *t);
    } else if (const blob *b = std::get_if<blob>(&v)) {
        put_bytes(out, tag_blob, b->bytes);
    } else {
        out += tag_null;
    }
}

void put_rows(std::string &out, const std::vector<row> &rows) {
    put_value(out, (long long)rows.size());
    for (const row &r : rows)
        for (const value &v : r)
            put_value(out, v);
}

std::string system_reason(const std::string &what, int err) { return what + ": " + strerror(err); }

bool write_all(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

std::string entries_text(long long first, long long last) {
    return first == last ? "entry " + std::to_string(first)
                         : "entries " + std::to_string(first) + " to " + std::to_string(last);
}

// The chain's findings, entry by entry, as verify reports them.
void removed(chain_report &out, long long first, long long last, const std::string &why) {
    out.first_bad = first;
    out.problem = entries_text(first, last) + (first == last ? " was" : " were") + " removed" + why;
}

void changed(chain_report &out, long long id, const std::string &why) {
    out.first_bad = id;
    out.problem = "entry " + std::to_string(id) + " was changed: " + why;
}

} // namespace

std::string canonical_form(const entry_rows &rows) {
    std::string out;
    put_value(out, std::string("kestrel history entry"));
    for (const value &v : rows.entry)
        put_value(out, v);
    put_rows(out, rows.reasons);
    put_rows(out, rows.symbols);
    put_rows(out, rows.scans);
    return out;
}

bool is_hex_hash(const std::string &s) {
    if (s.size() != 64)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string sha256_hex(const std::string &bytes) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size(), (const uint8_t *)bytes.data());
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

head_state read_head(const std::string &path, head &out, std::string &why) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return head_state::missing;
        why = system_reason(path, errno);
        return head_state::unreadable;
    }
    // "ID HASH\n" is at most 19 + 1 + 64 + 1 bytes; a longer file is not ours.
    char buf[128];
    ssize_t n;
    do
        n = read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    int read_errno = errno;
    close(fd);
    if (n < 0) {
        why = system_reason(path, read_errno);
        return head_state::unreadable;
    }
    std::string text(buf, (size_t)n);
    size_t space = text.find(' ');
    bool digits = space != std::string::npos && space > 0 && space <= 18;
    for (size_t k = 0; digits && k < space; k++)
        digits = text[k] >= '0' && text[k] <= '9';
    if (!digits || text.size() != space + 66 || text.back() != '\n' ||
        !is_hex_hash(text.substr(space + 1, 64))) {
        why = path + " is not a head file (\"ID HASH\" on one line)";
        return head_state::unreadable;
    }
    out.id = std::stoll(text.substr(0, space));
    out.hash = text.substr(space + 1, 64);
    return head_state::present;
}

bool write_head(const std::string &path, const head &h, std::string &why) {
    // Every writer holds the database's write lock, so one temporary name
    // serves; one left by a killed writer is overwritten.
    const std::string temp = path + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        why = system_reason(temp, errno);
        return false;
    }
    std::string line = std::to_string(h.id) + " " + h.hash + "\n";
    bool ok = fchmod(fd, 0600) == 0 && write_all(fd, line) && fsync(fd) == 0;
    int write_errno = errno;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        why = system_reason(temp, write_errno ? write_errno : errno);
        unlink(temp.c_str());
        return false;
    }
    // The directory is not synced: a power cut may undo the rename, which
    // leaves the head file naming an earlier entry, one that is in the
    // database for good (its commit was synced first). verify reports that
    // as a head file behind the chain, no fault; one sync less per entry.
    if (rename(temp.c_str(), path.c_str()) != 0) {
        why = system_reason(path, errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace history::store

namespace history {

using namespace store;

bool database::verify(chain_report &out, error &err) const {
    out = chain_report{};
    // The head file is read before the database: it is written only after
    // its entry is committed, so every entry it names is in what is read next.
    head h;
    std::string head_why;
    head_state hs = read_head(head_path(path_), h, head_why);
    if (hs == head_state::present && h.id == 0 && h.hash != genesis_hash) {
        hs = head_state::unreadable;
        head_why = head_path(path_) + " names no entry with a hash";
    }
    if (hs == head_state::present)
        out.head_id = h.id;
    auto fail = [&](int rc) {
        err = sqlite_failure(db_, rc, path_, busy_timeout_ms_);
        return false;
    };

    long long last = 0;
    if (!empty_) {
        // One read transaction: entries that others append meanwhile are not seen.
        transaction snapshot(db_, "BEGIN");
        int rc = snapshot.status();
        if (rc != SQLITE_OK)
            return fail(rc);
        statement check(db_, "PRAGMA integrity_check(1)");
        if ((rc = check.step()) != SQLITE_ROW)
            return fail(rc);
        if (check.text(0) != "ok") {
            out.problem = "the database file is damaged: " + check.text(0);
            return true;
        }
        statement count(db_, "SELECT count(*), coalesce(max(id), 0) FROM entries");
        if ((rc = count.step()) != SQLITE_ROW)
            return fail(rc);
        out.entries = count.integer(0);

        statement ids(db_, "SELECT id FROM entries ORDER BY id");
        entry_reader reader(db_);
        std::string prev = genesis_hash;
        long long expected = 1;
        while (out.problem.empty() && (rc = ids.step()) == SQLITE_ROW) {
            long long id = ids.integer(0);
            if (id != expected) {
                removed(out, expected, id - 1, "");
                break;
            }
            entry_rows rows;
            if ((rc = reader.read(id, rows)) != SQLITE_ROW)
                return fail(rc == SQLITE_DONE ? SQLITE_CORRUPT : rc);
            const value &form = rows.entry[entry_columns - 2];
            const value &prev_hash = rows.entry[entry_columns - 1];
            if (form != value{current_form})
                changed(out, id, "its hash form is not one this program knows");
            else if (sha256_hex(canonical_form(rows)) != rows.hash)
                changed(out, id, "what is stored for it no longer gives its hash");
            else if (prev_hash != value{prev})
                id == 1 ? changed(out, 1, "it does not start the chain")
                        : changed(out, id - 1, "entry " + std::to_string(id) + " holds another hash for it");
            prev = rows.hash;
            last = id;
            expected++;
        }
        if (out.problem.empty() && rc != SQLITE_DONE)
            return fail(rc);
        if (!out.problem.empty())
            return true;
    }

    // The head file: the newest entry it names must still be there, as it was.
    if (hs == head_state::missing) {
        if (last > 0)
            out.problem = "the head file " + head_path(path_) +
                          " is missing, so the removal of the newest entries cannot be ruled out";
    } else if (hs == head_state::unreadable) {
        out.problem = head_why;
    } else if (h.id > last) {
        removed(out, last + 1, h.id,
                " (the head file names entry " + std::to_string(h.id) + ", the database ends at " +
                    (last ? "entry " + std::to_string(last) : std::string("no entry")) + ")");
    } else {
        entry_reader reader(db_);
        entry_rows rows;
        int rc = h.id == 0 ? SQLITE_DONE : reader.read(h.id, rows);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return fail(rc);
        std::string held = rc == SQLITE_ROW ? rows.hash : genesis_hash;
        if (held != h.hash)
            changed(out, h.id,
                    "the head file holds another hash for it (it, or the chain up to it, was written again)");
        else if (h.id < last)
            out.note = "the head file names entry " + std::to_string(h.id) + "; " +
                       entries_text(h.id + 1, last) + (h.id + 1 == last ? " was" : " were") +
                       " recorded after it was last written (a program ended before writing it)";
    }
    out.intact = out.problem.empty();
    return true;
}

} // namespace history
