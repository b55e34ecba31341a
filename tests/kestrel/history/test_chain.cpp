// The tamper-evident chain: the byte form and its hash against known
// answers and sha256sum, verify on an untouched database and after each
// kind of change made to the file as someone with the sqlite3 shell would
// make it, and the head file beside the database.
#include <cstring>

#include <gtest/gtest.h>

#include "history/store.h"
#include "history_test.h"
#include "sample_entry.h"

using history::error;
using history_test::scratch;
using history_test::tamper;
using namespace history::store;

namespace {

const std::string zeros(64, '0');

std::string head_file_of(const scratch &s) { return testsupport::read_file(history::head_path(s.path)); }

// The hash of entry `id` as stored.
std::string stored_hash(const scratch &s, long long id) {
    auto rows = history_test::query(s.path, "SELECT hash FROM entries WHERE id = " + std::to_string(id));
    return rows.empty() ? "" : rows[0];
}

// Changes entry `id` with `sql`, then writes its hash again as the store
// would compute it, and, when `onwards`, every later entry's prev_hash and
// hash too: a change made by someone who knows the byte form.
void change_and_rehash(const scratch &s, long long id, const std::string &sql, bool onwards) {
    ASSERT_EQ(tamper(s.path, sql), "");
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(s.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    std::string prev;
    for (long long k = id;; k++) {
        entry_rows rows;
        int rc;
        {
            entry_reader reader(db);
            rc = reader.read(k, rows);
        }
        if (rc != SQLITE_ROW || (k > id && !onwards))
            break;
        if (k > id)
            rows.entry[entry_columns - 1] = prev;
        prev = sha256_hex(canonical_form(rows));
        std::string sql_update = "UPDATE entries SET prev_hash = '" +
                                 std::get<std::string>(rows.entry[entry_columns - 1]) + "', hash = '" + prev +
                                 "' WHERE id = " + std::to_string(k);
        ASSERT_EQ(sqlite3_exec(db, sql_update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
    }
    sqlite3_close(db);
}

} // namespace

TEST(HistoryChain, ByteFormIsTaggedLengthPrefixedAndBigEndian) {
    entry_rows rows;
    rows.entry = {1LL, 0.5, std::string("ab"), blob{std::string("\0\xFF", 2)}, std::monostate{}};
    rows.reasons = {{1LL, std::string("r")}};
    // Written out by hand from docs/history.md.
    const unsigned char expected[] = {
        3,   0,    0,    0,   0,   0,   0,   0,   21,  'k', 'e',  's', 't', 'r', 'e',
        'l', ' ',  'h',  'i', 's', 't', 'o', 'r', 'y', ' ', 'e',  'n', 't', 'r', 'y', // the tag, as a text
        1,   0,    0,    0,   0,   0,   0,   0,   1,                                  // integer 1
        2,   0x3F, 0xE0, 0,   0,   0,   0,   0,   0,                                  // real 0.5
        3,   0,    0,    0,   0,   0,   0,   0,   2,   'a', 'b',                      // text "ab"
        4,   0,    0,    0,   0,   0,   0,   0,   2,   0,   0xFF,                     // blob 00 FF
        0,                                                                            // NULL
        1,   0,    0,    0,   0,   0,   0,   0,   1,                                  // one reason:
        1,   0,    0,    0,   0,   0,   0,   0,   1,   3,   0,    0,   0,   0,   0,
        0,   0,    1,    'r', 1,   0,   0,   0,   0,   0,   0,    0,   0, // no symbol
        1,   0,    0,    0,   0,   0,   0,   0,   0,                      // no scan
    };
    std::string form = canonical_form(rows);
    EXPECT_EQ(form, std::string((const char *)expected, sizeof expected));
    rows.entry[0] = -2LL;
    EXPECT_EQ(canonical_form(rows).substr(30, 9), std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE", 9));
}

TEST(HistoryChain, HashIsSha256AsSha256sumComputesIt) {
    // FIPS 180-2, appendix B.1: SHA-256 of "abc".
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // An entry's whole byte form, hashed by coreutils' sha256sum.
    testsupport::temp_dir dir;
    history::entry e = history_test::files_entry("H", 1, 10);
    e.id = 1;
    e.prev_hash = zeros;
    std::string form = canonical_form(rows_of(e));
    testsupport::write_file(dir.file("form"), form);
    auto r = testsupport::run_program({"/usr/bin/sha256sum", dir.file("form")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 64), sha256_hex(form));
}

TEST(HistoryChain, VerifyNamesTheFirstEntryChangedOrRemoved) {
    struct row {
        const char *name;
        const char *sql;                 // run with the triggers dropped; nullptr: none
        void (*change)(const scratch &); // or this; nullptr: none
        long long first_bad;             // 0: none named
        const char *problem;             // "" for intact
    };
    const row rows[] = {
        {"untouched", nullptr, nullptr, 0, ""},
        {"one value of an entry", "UPDATE entries SET lot = 'X' WHERE id = 3", nullptr, 3,
         "entry 3 was changed"},
        {"its time by a second", "UPDATE entries SET time = time + 1 WHERE id = 1", nullptr, 1,
         "entry 1 was changed: what is stored for it no longer gives its hash"},
        {"its hash of the entry before",
         "UPDATE entries SET prev_hash = '1' || substr(prev_hash, 2) WHERE id = 2", nullptr, 2,
         "entry 2 was changed"},
        {"a symbol's grade", "UPDATE symbols SET grade = 4.0 WHERE entry = 2", nullptr, 2,
         "entry 2 was changed"},
        {"a symbol's data", "UPDATE symbols SET data = CAST('T-5X' AS BLOB) WHERE entry = 5", nullptr, 5,
         "entry 5 was changed"},
        {"a reason removed", "DELETE FROM reasons WHERE entry = 3 AND number = 2", nullptr, 3,
         "entry 3 was changed"},
        {"a scan added",
         "INSERT INTO scans SELECT entry, 3, symbol, kind, calmin, calmax, profile, symbologies, "
         "check_mode, msi_check, aperture, mm_per_sample, wavelength, origin, origin_sha256 "
         "FROM scans WHERE entry = 4 AND number = 1",
         nullptr, 4, "entry 4 was changed"},
        {"a scan moved to another entry",
         "UPDATE scans SET entry = 5, number = 3 WHERE entry = 4 AND number = 2", nullptr, 4,
         "entry 4 was changed"},
        {"one sample of a scan", nullptr,
         [](const scratch &s) {
             history_test::flip_byte(s.path, "SELECT profile FROM scans WHERE entry = 3 AND number = 2",
                                     "UPDATE scans SET profile = ? WHERE entry = 3 AND number = 2", 1000);
         },
         3, "entry 3 was changed"},
        {"one bit of a reflectance", nullptr,
         [](const scratch &s) {
             history_test::flip_byte(s.path, "SELECT profile FROM scans WHERE entry = 2 AND number = 1",
                                     "UPDATE scans SET profile = ? WHERE entry = 2 AND number = 1", 80);
         },
         2, "entry 2 was changed"},
        {"the reader record's spare byte", nullptr,
         [](const scratch &s) {
             history_test::flip_byte(s.path, "SELECT reader FROM entries WHERE id = 1",
                                     "UPDATE entries SET reader = ? WHERE id = 1", 301);
         },
         1, "entry 1 was changed"},
        {"an entry in the middle deleted with its rows",
         "DELETE FROM scans WHERE entry = 3; DELETE FROM symbols WHERE entry = 3; "
         "DELETE FROM reasons WHERE entry = 3; DELETE FROM entries WHERE id = 3",
         nullptr, 3, "entry 3 was removed"},
        {"an entry in the middle deleted alone", "DELETE FROM entries WHERE id = 2", nullptr, 2,
         "entry 2 was removed"},
        {"the oldest deleted", "DELETE FROM entries WHERE id = 1", nullptr, 1, "entry 1 was removed"},
        {"the newest deleted", "DELETE FROM entries WHERE id = 5", nullptr, 5,
         "entry 5 was removed (the head file names entry 5, the database ends at entry 4)"},
        {"the two newest deleted", "DELETE FROM entries WHERE id >= 4", nullptr, 4,
         "entries 4 to 5 were removed (the head file names entry 5, the database ends at entry 3)"},
        {"every entry deleted", "DELETE FROM entries", nullptr, 1,
         "entries 1 to 5 were removed (the head file names entry 5, the database ends at no entry)"},
        {"the head file removed", nullptr,
         [](const scratch &s) { ASSERT_EQ(unlink(history::head_path(s.path).c_str()), 0); }, 0,
         "is missing, so the removal of the newest entries cannot be ruled out"},
        {"the head file garbled", nullptr,
         [](const scratch &s) { testsupport::write_file(history::head_path(s.path), "5 not a hash\n"); }, 0,
         "is not a head file"},
        {"an entry changed and its hash written again", nullptr,
         [](const scratch &s) {
             change_and_rehash(s, 3, "UPDATE entries SET lot = 'X' WHERE id = 3", false);
         },
         3, "entry 3 was changed: entry 4 holds another hash for it"},
        {"the chain written again from an entry on", nullptr,
         [](const scratch &s) { change_and_rehash(s, 3, "UPDATE entries SET lot = 'X' WHERE id = 3", true); },
         5, "entry 5 was changed: the head file holds another hash for it"},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        SCOPED_TRACE("row " + std::to_string(k) + " " + rows[k].name);
        scratch s;
        s.append_entries("T", 5);
        if (rows[k].sql) {
            ASSERT_EQ(tamper(s.path, rows[k].sql), "");
        }
        if (rows[k].change)
            rows[k].change(s);
        history::chain_report report = s.verify();
        bool intact = rows[k].problem[0] == '\0';
        EXPECT_EQ(report.intact, intact);
        EXPECT_EQ(report.first_bad, rows[k].first_bad);
        if (intact) {
            EXPECT_EQ(report.problem, "");
        } else {
            EXPECT_NE(report.problem.find(rows[k].problem), std::string::npos) << report.problem;
        }
        EXPECT_EQ(report.note, "");
    }
}

TEST(HistoryChain, HeadFileNamesTheNewestEntry) {
    scratch s;
    s.append_entries("H", 1);
    EXPECT_EQ(head_file_of(s), "1 " + stored_hash(s, 1) + "\n");
    s.append_entries("H", 2);
    EXPECT_EQ(head_file_of(s), "3 " + stored_hash(s, 3) + "\n");
    history::chain_report report = s.verify();
    EXPECT_TRUE(report.intact) << report.problem;
    EXPECT_EQ(report.entries, 3);
    EXPECT_EQ(report.head_id, 3);
    EXPECT_FALSE(testsupport::file_exists(history::head_path(s.path) + ".tmp"));
}

TEST(HistoryChain, HeadFileBehindTheChainIsANoteNotAFault) {
    // A program that ends between recording an entry and naming it leaves
    // the head file one entry behind; the next append catches up.
    scratch s;
    s.append_entries("B", 3);
    testsupport::write_file(history::head_path(s.path), "2 " + stored_hash(s, 2) + "\n");
    history::chain_report report = s.verify();
    EXPECT_TRUE(report.intact) << report.problem;
    EXPECT_EQ(report.head_id, 2);
    EXPECT_NE(report.note.find("entry 3 was recorded after it was last written"), std::string::npos)
        << report.note;
    // A head file that names no entry, as a new database's first append
    // leaves it when the program ends before naming the entry.
    testsupport::write_file(history::head_path(s.path), "0 " + zeros + "\n");
    report = s.verify();
    EXPECT_TRUE(report.intact) << report.problem;
    EXPECT_NE(report.note.find("entries 1 to 3 were recorded after"), std::string::npos) << report.note;
    history::entry e = history_test::reader_entry("B", 4, 1);
    s.append(e);
    EXPECT_EQ(head_file_of(s), "4 " + e.hash + "\n");
    EXPECT_EQ(s.verify().note, "");
}

TEST(HistoryChain, AppendAfterARemovalKeepsTheEvidence) {
    // Entries removed, alone or with their rows: a new entry is still
    // recorded instead of being lost, with a warning, under an id never
    // given before, and the head file that names what is gone stays.
    struct row {
        const char *sql;
        long long next_id;
        bool head_names_what_is_gone;
        const char *problem;
    };
    const row rows[] = {
        {"DELETE FROM entries WHERE id >= 2", 4, true, "entries 2 to 3 were removed"},
        {"DELETE FROM entries WHERE id = 3; DELETE FROM scans WHERE entry = 3; DELETE FROM symbols WHERE "
         "entry = 3; "
         "DELETE FROM reasons WHERE entry = 3",
         4, true, "entry 3 was removed"},
        {"DELETE FROM entries WHERE id = 2; DELETE FROM scans WHERE entry = 2; DELETE FROM symbols WHERE "
         "entry = 2",
         4, false, "entry 2 was removed"},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        SCOPED_TRACE("row " + std::to_string(k) + " " + rows[k].sql);
        scratch s;
        s.append_entries("G", 3);
        const std::string head = head_file_of(s);
        ASSERT_EQ(tamper(s.path, rows[k].sql), "");
        history::database db = s.open_append();
        history::entry e = history_test::reader_entry("G", 9, 1);
        error err;
        std::string warning;
        ASSERT_TRUE(db.append(e, err, warning)) << err.message;
        EXPECT_EQ(e.id, rows[k].next_id);
        if (rows[k].head_names_what_is_gone) {
            EXPECT_NE(warning.find("names entry 3 with a hash the database does not hold"), std::string::npos)
                << warning;
            EXPECT_EQ(head_file_of(s), head);
        } else {
            EXPECT_EQ(warning, "");
            EXPECT_EQ(head_file_of(s), "4 " + e.hash + "\n");
        }
        history::chain_report report = s.verify();
        EXPECT_FALSE(report.intact);
        EXPECT_NE(report.problem.find(rows[k].problem), std::string::npos) << report.problem;
    }
}

TEST(HistoryChain, DamagedDatabaseFileIsReported) {
    scratch s;
    s.append_entries("X", 6, 10);
    // Closed, the log is folded into the file; now a page in its middle
    // gets garbage.
    std::string bytes = testsupport::read_file(s.path);
    ASSERT_GT(bytes.size(), 40000u);
    for (size_t k = 0; k < 512; k++)
        bytes[bytes.size() / 2 / 4096 * 4096 + k] = (char)(k * 7 + 3);
    testsupport::write_file(s.path, bytes);
    history::chain_report report;
    error err;
    auto db = history::database::open(s.path, history::database::access::read, err);
    bool ran = db && db->verify(report, err);
    if (ran) {
        EXPECT_FALSE(report.intact);
        EXPECT_EQ(report.problem.rfind("the database file is damaged: ", 0), 0u) << report.problem;
    } else {
        EXPECT_EQ(err.kind, history::failure::corrupt) << err.message;
    }
}
