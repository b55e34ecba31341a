// What the history test files share: a database in a fresh directory, and
// SQLite reached directly, as another program (or someone with the sqlite3
// shell) would reach it.
#pragma once

#include <sqlite3.h>
#include <string>
#include <vector>

#include "history/history.h"
#include "support.h"

namespace history_test {

// A fresh directory with a database path two directories down, which
// opening for append creates.
struct scratch {
    testsupport::temp_dir dir;
    std::string path = dir.path() + "/data/kestrel/history.sqlite";

    history::database open_append(int busy_timeout_ms = history::default_busy_timeout_ms) const;
    history::database open_read() const;
    // Appends an entry; fails the test on any failure or warning.
    void append(history::entry &e) const;
    // Appends `count` entries numbered 1..count, reader and files by turns.
    void append_entries(const std::string &tag, int count, int scans = 2) const;
    history::chain_report verify() const;
};

// Runs SQL on the database through its own connection, with the
// store's triggers that refuse changes dropped first, as someone changing
// the file would; "" or SQLite's message.
std::string tamper(const std::string &path, const std::string &sql);
// Flips the bits of byte `at` of the blob that `select` gives, and stores it
// back with `update` (its one parameter the blob), triggers dropped.
void flip_byte(const std::string &path, const std::string &select, const std::string &update, size_t at);
// Runs a query through its own read-only connection; the first column of
// every row as text.
std::vector<std::string> query(const std::string &path, const std::string &sql);

} // namespace history_test
