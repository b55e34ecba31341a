// What the history test files share.
#include "history_test.h"

#include <gtest/gtest.h>
#include <stdexcept>

#include "sample_entry.h"

namespace history_test {

history::database scratch::open_append(int busy_timeout_ms) const {
    history::error err;
    auto db = history::database::open(path, history::database::access::append, err, busy_timeout_ms);
    if (!db)
        ADD_FAILURE() << err.message;
    return db ? std::move(*db) : throw std::runtime_error(err.message);
}

history::database scratch::open_read() const {
    history::error err;
    auto db = history::database::open(path, history::database::access::read, err);
    if (!db)
        ADD_FAILURE() << err.message;
    return db ? std::move(*db) : throw std::runtime_error(err.message);
}

void scratch::append(history::entry &e) const {
    history::database db = open_append();
    history::error err;
    std::string warning;
    EXPECT_TRUE(db.append(e, err, warning)) << err.message;
    EXPECT_EQ(warning, "");
}

void scratch::append_entries(const std::string &tag, int count, int scans) const {
    history::database db = open_append();
    for (int n = 1; n <= count; n++) {
        history::entry e = n % 2 ? reader_entry(tag, n, scans) : files_entry(tag, n, scans);
        history::error err;
        std::string warning;
        ASSERT_TRUE(db.append(e, err, warning)) << "entry " << n << ": " << err.message;
        ASSERT_EQ(warning, "") << "entry " << n;
    }
}

history::chain_report scratch::verify() const {
    history::chain_report report;
    history::error err;
    EXPECT_TRUE(open_read().verify(report, err)) << err.message;
    return report;
}

namespace {

// Opens a connection of its own; null with a test failure when it cannot.
sqlite3 *connect(const std::string &path, int flags) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << path << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    return db;
}

} // namespace

std::string tamper(const std::string &path, const std::string &sql) {
    sqlite3 *db = connect(path, SQLITE_OPEN_READWRITE);
    if (!db)
        return "no connection";
    std::string script;
    for (const char *table : {"entries", "reasons", "symbols", "scans"})
        script += std::string("DROP TRIGGER IF EXISTS ") + table + "_kept; DROP TRIGGER IF EXISTS " + table +
                  "_fixed; ";
    char *message = nullptr;
    std::string result;
    if (sqlite3_exec(db, (script + sql).c_str(), nullptr, nullptr, &message) != SQLITE_OK)
        result = message ? message : "failed";
    sqlite3_free(message);
    sqlite3_close(db);
    return result;
}

void flip_byte(const std::string &path, const std::string &select, const std::string &update, size_t at) {
    ASSERT_EQ(tamper(path, ""), "");
    sqlite3 *db = connect(path, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db);
    sqlite3_stmt *read = nullptr, *write = nullptr;
    std::string bytes;
    if (sqlite3_prepare_v2(db, select.c_str(), -1, &read, nullptr) == SQLITE_OK &&
        sqlite3_step(read) == SQLITE_ROW)
        bytes.assign((const char *)sqlite3_column_blob(read, 0), (size_t)sqlite3_column_bytes(read, 0));
    sqlite3_finalize(read);
    EXPECT_LT(at, bytes.size()) << select;
    if (at < bytes.size()) {
        bytes[at] = (char)~bytes[at];
        EXPECT_EQ(sqlite3_prepare_v2(db, update.c_str(), -1, &write, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_bind_blob(write, 1, bytes.data(), (int)bytes.size(), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(write), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(write);
    }
    sqlite3_close(db);
}

std::vector<std::string> query(const std::string &path, const std::string &sql) {
    std::vector<std::string> out;
    sqlite3 *db = connect(path, SQLITE_OPEN_READONLY);
    if (!db)
        return out;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    int rc;
    while (stmt && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const unsigned char *t = sqlite3_column_text(stmt, 0);
        out.push_back(t ? (const char *)t : "");
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

} // namespace history_test
