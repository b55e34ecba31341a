// The history store in-process on real SQLite databases in fresh
// directories: entries back as recorded, the list's filters, the export,
// what append refuses, the schema and its steps, the files' modes, the
// default location, and the failures of a database that cannot be used.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "history/schema_sql.h"
#include "history/store.h"
#include "history_test.h"
#include "sample_entry.h"

using history::entry;
using history::error;
using history::failure;
using history_test::files_entry;
using history_test::query;
using history_test::reader_entry;
using history_test::scratch;

namespace {

// Every field of two entries, the hashes and ids included.
void expect_same(const entry &a, const entry &b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.operator_name, b.operator_name);
    EXPECT_EQ(a.job, b.job);
    EXPECT_EQ(a.lot, b.lot);
    EXPECT_EQ(a.product, b.product);
    EXPECT_EQ(a.note, b.note);
    EXPECT_EQ(a.command, b.command);
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.verdict, b.verdict);
    EXPECT_EQ(a.reasons, b.reasons);
    ASSERT_EQ(a.symbols.size(), b.symbols.size());
    for (size_t k = 0; k < a.symbols.size(); k++) {
        EXPECT_EQ(a.symbols[k].symbology, b.symbols[k].symbology) << "symbol " << k;
        EXPECT_EQ(a.symbols[k].identifier, b.symbols[k].identifier) << "symbol " << k;
        EXPECT_EQ(a.symbols[k].data, b.symbols[k].data) << "symbol " << k;
        EXPECT_EQ(a.symbols[k].grade, b.symbols[k].grade) << "symbol " << k;
        EXPECT_EQ(a.symbols[k].letter, b.symbols[k].letter) << "symbol " << k;
        EXPECT_EQ(a.symbols[k].notation, b.symbols[k].notation) << "symbol " << k;
    }
    // The reader record is compared as raw bytes over the whole readerinfo_t, so every byte of it
    // must come back the same, not just the named fields.
    ASSERT_EQ(a.reader.has_value(), b.reader.has_value());
    if (a.reader) {
        EXPECT_EQ(memcmp(&*a.reader, &*b.reader, sizeof(readerinfo_t)), 0);
    }
    EXPECT_EQ(a.reader_port, b.reader_port);
    EXPECT_EQ(a.calibration, b.calibration);
    EXPECT_EQ(a.program_version, b.program_version);
    EXPECT_EQ(a.engine_version, b.engine_version);
    EXPECT_EQ(a.results, b.results);
    ASSERT_EQ(a.scans.size(), b.scans.size());
    for (size_t k = 0; k < a.scans.size(); k++) {
        const history::scan_input &s = a.scans[k], &t = b.scans[k];
        EXPECT_EQ(s.symbol, t.symbol) << "scan " << k;
        EXPECT_EQ(s.kind, t.kind) << "scan " << k;
        EXPECT_EQ(s.samples, t.samples) << "scan " << k;
        EXPECT_EQ(s.calmin, t.calmin) << "scan " << k;
        EXPECT_EQ(s.calmax, t.calmax) << "scan " << k;
        ASSERT_EQ(s.reflectance.size(), t.reflectance.size()) << "scan " << k;
        // Bit for bit: -0.0 and 0.0, or two NaNs, would compare wrongly as numbers.
        for (size_t v = 0; v < s.reflectance.size(); v++)
            EXPECT_EQ(memcmp(&s.reflectance[v], &t.reflectance[v], sizeof(double)), 0)
                << "scan " << k << " value " << v;
        // The scan options are also compared as their memory image, which covers the distance and
        // every other option in one check.
        EXPECT_EQ(memcmp(&s.options, &t.options, sizeof s.options), 0) << "scan " << k;
        EXPECT_EQ(s.origin, t.origin) << "scan " << k;
        EXPECT_EQ(s.origin_sha256, t.origin_sha256) << "scan " << k;
    }
    EXPECT_EQ(a.prev_hash, b.prev_hash);
    EXPECT_EQ(a.hash, b.hash);
}

// Reduces a list to its ids in order, so a whole filter result can be compared with one EXPECT_EQ.
std::vector<long long> ids_of(const std::vector<history::entry_summary> &list) {
    std::vector<long long> ids;
    for (const auto &e : list)
        ids.push_back(e.id);
    return ids;
}

mode_t mode_of(const std::string &path) {
    struct stat st;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type; a failed stat gives 01000000, which lies outside that mask and so never equals an
    // expected mode such as 0600.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000;
}

} // namespace

TEST(HistoryStore, EntriesComeBackAsRecordedWithTheirChain) {
    scratch s;
    // The two builders give one entry read from a reader and one graded from files, so both
    // sources go through append and get.
    entry from_reader = reader_entry("RT", 1, 10), from_files = files_entry("FT", 2, 3);
    // Data as the engine gives it: ISO 8859-1 with a NUL byte; a scan for no
    // symbol; reflectances whose bits must come back exactly.
    from_files.symbols[0].data = std::string("A\0\xE9Z", 4);
    // A second symbol with empty text, grade 0.0 and letter 'F', the least a symbol can hold.
    from_files.symbols.push_back({"", "", "", 0.0, 'F', "0.0/06/W"});
    from_files.scans[1].symbol = 0;
    // Symbols are counted from 1 here, so symbol 2 is the one just pushed; symbol 0 on the line
    // above is the scan tied to no symbol.
    from_files.scans[2].symbol = 2;
    from_files.scans[0].reflectance[5] = 1.0 / 3.0;
    // 5e-324 is the smallest subnormal double and -0.0 differs from 0.0 only in its sign bit, so
    // both need the bitwise comparison in expect_same to survive.
    from_files.scans[0].reflectance[6] = 5e-324;
    from_files.scans[0].reflectance[7] = -0.0;
    // append fills in id, prev_hash and hash on the entry it is given, which is why the recorded
    // entries can be compared with what get returns.
    s.append(from_reader);
    s.append(from_files);
    EXPECT_EQ(from_reader.id, 1);
    EXPECT_EQ(from_files.id, 2);
    // The first entry chains from 64 zero characters; the second chains from the first entry's
    // hash.
    EXPECT_EQ(from_reader.prev_hash, std::string(64, '0'));
    EXPECT_EQ(from_files.prev_hash, from_reader.hash);
    EXPECT_NE(from_reader.hash, from_files.hash);

    // A read connection opened after both appends must see both entries.
    history::database db = s.open_read();
    for (const entry *recorded : {&from_reader, &from_files}) {
        entry back;
        error err;
        ASSERT_TRUE(db.get(recorded->id, back, err)) << err.message;
        SCOPED_TRACE("entry " + std::to_string(recorded->id));
        expect_same(back, *recorded);
    }
    entry none;
    error err;
    // An id one past the newest is not an error of the database but failure::no_entry, and the
    // message names the id asked for.
    EXPECT_FALSE(db.get(3, none, err));
    EXPECT_EQ(err.kind, failure::no_entry);
    EXPECT_NE(err.message.find("no entry 3"), std::string::npos) << err.message;
}

TEST(HistoryStore, ReaderRecordIsStoredAsItsLittleEndianLayout) {
    // The stored form is the record's own layout with little-endian fields,
    // which is its memory image on this (little-endian) machine.
    readerinfo_t rec;
    // Zeroing the whole record first makes every byte, padding included, known, so the memcmp
    // comparisons below depend only on the fields set.
    memset(&rec, 0, sizeof rec);
    rec.SerialNumber = 0x1A2B;
    rec.FirmwareVers = 0x0206;
    rec.ProgChecksum = 0xBEEF;
    rec.BootCheckSum = 0xCAFE;
    rec.Resolution = 0x00C8;
    // Extreme values, a negative size, an enum value outside the named ones and a -1 calibration
    // time check that no field is narrowed or sign-changed on the way to bytes.
    rec.Wavelength = 0xFFFF;
    rec.SizeOfSample = -123456;
    rec.NumOfSamples = 2048;
    rec.ReaderType = (readertype_t)0x7FFFFFF0;
    rec.MotivePower = mpMotor;
    rec.calmin = 1;
    rec.calmax = 0xFFFE;
    rec.admin = 2;
    rec.admax = 3;
    rec.givenz = 0x8001;
    rec.lastcal = -1;
    rec.factorycal_when = 1700000000;
    // Fills the user name field to its end with no terminator, so its full width must be copied.
    memset(rec.factorycal_user, 'u', sizeof rec.factorycal_user);
    std::string bytes = history::store::record_bytes(rec);
    // The stored form is 302 bytes; the first 301 must equal the memory image and the last is
    // checked separately to be zero.
    ASSERT_EQ(bytes.size(), 302u);
    unsigned char image[302];
    memcpy(image, &rec, sizeof rec);
    EXPECT_EQ(memcmp(bytes.data(), image, 301), 0);
    EXPECT_EQ(bytes[301], '\0');
    readerinfo_t back;
    ASSERT_TRUE(history::store::record_of(bytes, back));
    EXPECT_EQ(memcmp(&back, &rec, 301), 0);
    // Bytes one short of the stored size are refused rather than read as a record.
    EXPECT_FALSE(history::store::record_of(bytes.substr(1), back));
}

TEST(HistoryStore, ListFiltersNarrowTheEntries) {
    scratch s;
    // Entries 1..6: job A for 1-3, B for 4-6; lots by number % 7; times
    // 1700000000 + n; verdict fail for n = 3 and 6; data "A-1"...
    {
        history::database db = s.open_append();
        for (int n = 1; n <= 6; n++) {
            entry e = reader_entry(n <= 3 ? "A" : "B", n, 1);
            error err;
            std::string warning;
            ASSERT_TRUE(db.append(e, err, warning)) << err.message;
        }
    }
    struct row {
        const char *name;
        history::filter f;
        std::vector<long long> ids;
    };
    // Entry n was recorded at t + n, so since is inclusive (t + 3 keeps 3) and until exclusive (t
    // + 3 keeps only 1 and 2).
    const long long t = 1700000000;
    const row rows[] = {
        {"no filter", {}, {1, 2, 3, 4, 5, 6}},
        {"since", {.since = t + 3}, {3, 4, 5, 6}},
        {"until (not included)", {.until = t + 3}, {1, 2}},
        {"since and until", {.since = t + 2, .until = t + 5}, {2, 3, 4}},
        {"job", {.job = "B"}, {4, 5, 6}},
        {"job of no entry", {.job = "C"}, {}},
        {"lot", {.lot = "B-LOT-5"}, {5}},
        {"verdict fail", {.verdict = history::verdict_t::fail}, {3, 6}},
        {"verdict pass", {.verdict = history::verdict_t::pass}, {1, 2, 4, 5}},
        {"verdict none", {.verdict = history::verdict_t::none}, {}},
        {"data whole", {.data = "B-5"}, {5}},
        {"data part", {.data = "-1"}, {1}},
        {"data of every entry", {.data = "-"}, {1, 2, 3, 4, 5, 6}},
        {"data held by none", {.data = "Z"}, {}},
        {"job and verdict", {.job = "A", .verdict = history::verdict_t::fail}, {3}},
        {"lot and data", {.lot = "A-LOT-2", .data = "A-3"}, {}},
    };
    history::database db = s.open_read();
    for (size_t k = 0; k < std::size(rows); k++) {
        std::vector<history::entry_summary> list;
        error err;
        // An ASSERT here stops the test at the first failing query, while a wrong id list only
        // marks the row and moves on.
        ASSERT_TRUE(db.list(rows[k].f, list, err))
            << "row " << k << " " << rows[k].name << ": " << err.message;
        EXPECT_EQ(ids_of(list), rows[k].ids) << "row " << k << " " << rows[k].name;
    }
    // A summary carries what a list shows.
    std::vector<history::entry_summary> list;
    error err;
    // Job B with verdict fail leaves entry 6 alone, whose summary is then compared with the full
    // entry from get.
    ASSERT_TRUE(db.list({.job = "B", .verdict = history::verdict_t::fail}, list, err));
    ASSERT_EQ(list.size(), 1u);
    entry full;
    ASSERT_TRUE(db.get(6, full, err));
    EXPECT_EQ(list[0].time, t + 6);
    EXPECT_EQ(list[0].lot, "B-LOT-6");
    EXPECT_EQ(list[0].reasons, full.reasons);
    EXPECT_EQ(list[0].reasons.size(), 2u);
    ASSERT_EQ(list[0].symbols.size(), 1u);
    EXPECT_EQ(list[0].symbols[0].data, "B-6");
    EXPECT_EQ(list[0].hash, full.hash);
}

TEST(HistoryStore, ExportHasOneRowPerSymbol) {
    scratch s;
    // The builder's second argument sets the lot and time but not the id; ids come from the order
    // of the appends, so these are 1 and 2.
    entry two = files_entry("E", 3, 2), none = reader_entry("E", 4, 1);
    two.symbols.push_back({"EAN/UPC", "]E0", "4006381333931", 3.04, 'B', "3.0/06/W"});
    // An entry with no symbols and its scan tied to symbol 0, to show what the export writes for
    // an entry with nothing to list.
    none.symbols.clear();
    none.scans[0].symbol = 0;
    s.append(two);
    s.append(none);
    std::vector<history::entry_summary> list;
    error err;
    ASSERT_TRUE(s.open_read().list({}, list, err)) << err.message;
    auto header = history::export_header();
    auto rows = history::export_rows(list);
    // Entry 1 gives one row per symbol, numbered 1 and 2, repeating the entry's fields; entry 2
    // gives one row whose symbol columns are empty. The grade 3.04 is written as "3.0", with one
    // decimal.
    const std::vector<std::vector<std::string>> expected = {
        {"1", "2023-11-14T22:13:23Z", "A. Prüfer", "E", "E-LOT-3", "4006381333931", "second shift", "grade",
         "files", "fail",
         "symbol grade 1.4 below the required 1.5; X 0.150 mm below the application's 0.170 mm", "1",
         "Code 39", "]A0", "E-3", "2.8", "B", "2.5/06/660", two.hash},
        {"1", "2023-11-14T22:13:23Z", "A. Prüfer", "E", "E-LOT-3", "4006381333931", "second shift", "grade",
         "files", "fail",
         "symbol grade 1.4 below the required 1.5; X 0.150 mm below the application's 0.170 mm", "2",
         "EAN/UPC", "]E0", "4006381333931", "3.0", "B", "3.0/06/W", two.hash},
        {"2", "2023-11-14T22:13:24Z", "A. Prüfer", "E", "E-LOT-4", "4006381333931", "", "scan", "reader",
         "pass", "", "", "", "", "", "", "", "", none.hash},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t k = 0; k < rows.size(); k++) {
        // Every row must have exactly as many cells as the header has names, the empty row of
        // entry 2 included.
        EXPECT_EQ(rows[k].size(), header.size()) << "row " << k;
        EXPECT_EQ(rows[k], expected[k]) << "row " << k;
    }
}

TEST(HistoryStore, AppendRefusesWhatCouldNotBeGradedAgain) {
    struct row {
        const char *name;
        // Each row changes a valid reader entry into one that append must refuse, with the error
        // kind and part of the message expected.
        void (*change)(entry &);
        failure kind;
        const char *reason;
    };
    const row rows[] = {
        {"scan without samples", [](entry &e) { e.scans[1].samples.clear(); }, failure::invalid_entry,
         "scan 2 has no samples"},
        {"samples and reflectances", [](entry &e) { e.scans[0].reflectance = {0.5}; }, failure::invalid_entry,
         "scan 1 has no samples, or reflectances as well"},
        {"reflectance not finite",
         [](entry &e) {
             // The whole entry is replaced with one graded from files, because only such scans
             // hold reflectances; a reader scan with them is refused on its own, as the row above
             // shows.
             e = files_entry("X", 1, 2);
             e.scans[1].reflectance[3] = NAN;
         },
         failure::invalid_entry, "scan 2 holds a reflectance that is not a finite number"},
        {"scan of a symbol not held", [](entry &e) { e.scans[0].symbol = 2; }, failure::invalid_entry,
         "scan 1 names symbol 2"},
        {"distance not finite", [](entry &e) { e.scans[0].options.mm_per_sample = INFINITY; },
         failure::invalid_entry, "scan 1 has no finite distance"},
        {"file without its content hash",
         [](entry &e) {
             e = files_entry("X", 1, 2);
             e.scans[1].origin_sha256 = "";
         },
         failure::invalid_entry, "scan 2 names the file label-2.csv without its content's SHA-256"},
        {"file with a hash that is none",
         [](entry &e) {
             e = files_entry("X", 1, 2);
             // 64 characters but not a hash append accepts; only the start of the message is
             // matched, since the rest is the same as for a missing hash.
             e.scans[0].origin_sha256 = std::string(64, 'A');
         },
         failure::invalid_entry, "scan 1 names the file label-1.csv without"},
        {"grade not finite", [](entry &e) { e.symbols[0].grade = NAN; }, failure::invalid_entry,
         "symbol 1 has no finite grade"},
        {"reader without its record", [](entry &e) { e.reader.reset(); }, failure::invalid_entry,
         "without the reader's record"},
        {"files with a record", [](entry &e) { e.source = history::source_t::files; }, failure::invalid_entry,
         "from files with a reader's record"},
        {"results not JSON", [](entry &e) { e.results = "{\"scans\": "; }, failure::invalid_entry,
         "json_valid"},
        {"results empty", [](entry &e) { e.results = ""; }, failure::invalid_entry, "refused the entry"},
    };
    scratch s;
    history::database db = s.open_append();
    for (size_t k = 0; k < std::size(rows); k++) {
        // k gives each row a different entry number; a fresh entry per row keeps one row's change
        // from reaching the next.
        entry e = reader_entry("R", (long long)k, 2);
        rows[k].change(e);
        error err;
        std::string warning;
        EXPECT_FALSE(db.append(e, err, warning)) << "row " << k << " " << rows[k].name;
        EXPECT_EQ(err.kind, rows[k].kind) << "row " << k << " " << rows[k].name << ": " << err.message;
        EXPECT_NE(err.message.find(rows[k].reason), std::string::npos)
            << "row " << k << " " << rows[k].name << ": " << err.message;
        // A refused append leaves the caller's entry as it was: id still 0 and hash still empty.
        EXPECT_EQ(e.id, 0) << "row " << k;
        EXPECT_EQ(e.hash, "") << "row " << k;
    }
    // Nothing of them was recorded, and the chain goes on from nothing.
    EXPECT_EQ(query(s.path, "SELECT count(*) FROM entries"), std::vector<std::string>{"0"});
    EXPECT_EQ(query(s.path, "SELECT count(*) FROM scans"), std::vector<std::string>{"0"});
    entry good = reader_entry("R", 99, 2);
    error err;
    std::string warning;
    ASSERT_TRUE(db.append(good, err, warning)) << err.message;
    // The first accepted entry still gets id 1, so the refusals did not use up ids or advance the
    // chain.
    EXPECT_EQ(good.id, 1);
    EXPECT_TRUE(s.verify().intact);
}

TEST(HistoryStore, SchemaStepsAreNumberedAndEachSetsItsVersion) {
    const auto &steps = history::store::schema_steps();
    ASSERT_FALSE(steps.empty());
    for (size_t k = 0; k < steps.size(); k++) {
        std::string number = std::to_string(k + 1);
        // rfind with start 0 only matches at the beginning, so each step must begin with its own
        // number; step k + 1 must also set user_version to k + 1.
        EXPECT_EQ(steps[k].rfind("-- step " + number + ":", 0), 0u) << "step " << number;
        EXPECT_NE(steps[k].find("PRAGMA user_version = " + number + ";"), std::string::npos)
            << "step " << number;
    }
    // The file the build embedded is the one in the tree.
    std::string file =
        testsupport::read_file(testsupport::source_dir() + "/tools/kestrel/history/schema.sql");
    // The schema text compiled into the program must equal the schema file in the source tree byte
    // for byte.
    EXPECT_EQ(file, history::store::schema_sql);
}

TEST(HistoryStore, NewDatabaseHasTheSchemaInWriteAheadLogMode) {
    scratch s;
    s.append_entries("S", 1);
    // A fresh database has taken every step, so its user_version is the number of steps.
    std::string version = std::to_string(history::store::schema_steps().size());
    EXPECT_EQ(query(s.path, "PRAGMA user_version"), std::vector<std::string>{version});
    EXPECT_EQ(query(s.path, "PRAGMA application_id"), std::vector<std::string>{"1263752274"});
    EXPECT_EQ(query(s.path, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(query(s.path, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"entries", "reasons", "scans", "symbols"}));
    // Opening it again takes no step again and keeps what is there.
    s.append_entries("S", 1);
    EXPECT_EQ(query(s.path, "PRAGMA user_version"), std::vector<std::string>{version});
    EXPECT_EQ(query(s.path, "SELECT count(*) FROM entries"), std::vector<std::string>{"2"});
}

TEST(HistoryStore, StoredEntriesCannotBeChangedOrDeletedThroughSqlite) {
    scratch s;
    s.append_entries("D", 3); // entry 3 has reasons
    const char *const statements[] = {
        "DELETE FROM entries WHERE id = 2",
        "UPDATE entries SET lot = 'X' WHERE id = 1",
        "DELETE FROM reasons",
        "UPDATE reasons SET text = 'X'",
        "DELETE FROM symbols WHERE entry = 1",
        "UPDATE symbols SET grade = 4.0",
        "DELETE FROM scans WHERE entry = 1",
        "UPDATE scans SET profile = x'00'",
    };
    for (size_t k = 0; k < std::size(statements); k++) {
        sqlite3 *db = nullptr;
        // Opening without SQLITE_OPEN_CREATE makes a missing file fail here rather than quietly
        // create an empty database.
        ASSERT_EQ(sqlite3_open_v2(s.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        char *message = nullptr;
        // Each statement runs on a fresh raw connection, outside the store, and must fail with
        // SQLITE_CONSTRAINT and a message containing "history entries are never".
        int rc = sqlite3_exec(db, statements[k], nullptr, nullptr, &message);
        std::string text = message ? message : "";
        sqlite3_free(message);
        sqlite3_close(db);
        EXPECT_EQ(rc, SQLITE_CONSTRAINT) << "row " << k << " " << statements[k];
        EXPECT_NE(text.find("history entries are never"), std::string::npos) << "row " << k << ": " << text;
    }
    // After all the attempts the chain of the three entries still verifies.
    EXPECT_TRUE(s.verify().intact);
}

TEST(HistoryStore, DatabaseAndItsFilesAreTheOwnersAlone) {
    // Whatever the umask: the store sets the modes it wants, and leaves
    // directories that were there alone.
    for (mode_t mask : {(mode_t)0, (mode_t)022, (mode_t)0277}) {
        scratch s;
        // The scratch directory is set to 0755 first so the check below shows the store left an
        // existing directory's mode alone.
        chmod(s.dir.path().c_str(), 0755);
        mode_t old = umask(mask);
        s.append_entries("P", 1);
        // The umask is restored before any check, so a failing ASSERT below cannot leave the
        // masked umask for later tests.
        umask(old);
        SCOPED_TRACE("umask " + std::to_string(mask));
        EXPECT_EQ(mode_of(s.dir.path()), 0755u);
        EXPECT_EQ(mode_of(s.dir.path() + "/data"), 0700u);
        EXPECT_EQ(mode_of(s.dir.path() + "/data/kestrel"), 0700u);
        EXPECT_EQ(mode_of(s.path), 0600u);
        EXPECT_EQ(mode_of(history::head_path(s.path)), 0600u);
        // While a connection is open its log and shared-memory files exist.
        history::database db = s.open_read();
        std::vector<history::entry_summary> list;
        error err;
        ASSERT_TRUE(db.list({}, list, err)) << err.message;
        // The -wal and -shm files exist only while the connection above is open, so their modes
        // are checked from within this iteration.
        EXPECT_EQ(mode_of(s.path + "-wal"), 0600u);
        EXPECT_EQ(mode_of(s.path + "-shm"), 0600u);
    }
}

TEST(HistoryStore, DefaultPathFollowsTheDataDirectory) {
    struct row {
        const char *xdg;  // nullptr: unset
        const char *home; // nullptr: unset
        const char *path;
    };
    // A relative or empty XDG_DATA_HOME is not used; HOME's .local/share is used in its place.
    const row rows[] = {
        {"/data/x", "/home/q", "/data/x/kestrel/history.sqlite"},
        {nullptr, "/home/q", "/home/q/.local/share/kestrel/history.sqlite"},
        {"", "/home/q", "/home/q/.local/share/kestrel/history.sqlite"},
        {"relative/dir", "/home/q", "/home/q/.local/share/kestrel/history.sqlite"},
    };
    std::string saved_xdg = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    // Whether each variable was set is kept apart from its text, so an unset variable is unset
    // again instead of restored as empty.
    bool had_xdg = getenv("XDG_DATA_HOME"), had_home = getenv("HOME");
    for (size_t k = 0; k < std::size(rows); k++) {
        // Each row sets or unsets both variables, so no row depends on what the previous one left.
        rows[k].xdg ? setenv("XDG_DATA_HOME", rows[k].xdg, 1) : unsetenv("XDG_DATA_HOME");
        rows[k].home ? setenv("HOME", rows[k].home, 1) : unsetenv("HOME");
        error err;
        EXPECT_EQ(history::default_path(err), rows[k].path) << "row " << k;
        EXPECT_EQ(err.kind, failure::none) << "row " << k;
    }
    // Without HOME, the password database's home.
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    error err;
    // Without HOME the home comes from the password database, which differs between machines, so
    // only the end of the path is checked.
    std::string path = history::default_path(err);
    const std::string tail = "/.local/share/kestrel/history.sqlite";
    EXPECT_TRUE(path.size() > tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
        << path;
    // The variables are put back as they were before the test; only EXPECTs come before this, so
    // it is always reached.
    had_xdg ? setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    had_home ? setenv("HOME", saved_home.c_str(), 1) : unsetenv("HOME");
}

TEST(HistoryStore, DatabasesThatCannotBeUsedGiveTheirReason) {
    struct row {
        const char *name;
        void (*make)(const std::string &path); // makes the file at path
        history::database::access how;
        failure kind;
        const char *says;
    };
    // Makes 8192 bytes that are no SQLite database, for the corrupt case in both access modes.
    auto garbage = [](const std::string &path) {
        std::string bytes;
        for (int k = 0; k < 8192; k++)
            bytes += (char)(k * 37 % 251);
        testsupport::write_file(path, bytes);
    };
    // A valid SQLite database with an unrelated table, which must be refused as not a history
    // rather than given the schema.
    auto other = [](const std::string &path) {
        sqlite3 *db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE notes (text TEXT)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    auto newer = [](const std::string &path) {
        error err;
        std::string warning;
        entry e = reader_entry("N", 1, 1);
        auto db = history::database::open(path, history::database::access::append, err);
        // A history is recorded properly first, then its user_version is raised to 99; an ASSERT
        // here only leaves this lambda.
        ASSERT_TRUE(db && db->append(e, err, warning)) << err.message;
        // The connection is closed before tamper opens the file on its own.
        db.reset();
        history_test::tamper(path, "PRAGMA user_version = 99");
    };
    const row rows[] = {
        {"not a database, append", garbage, history::database::access::append, failure::corrupt,
         "is damaged or is no database"},
        {"not a database, read", garbage, history::database::access::read, failure::corrupt,
         "is damaged or is no database"},
        {"another program's database", other, history::database::access::append, failure::not_history,
         "not a kestrel history"},
        {"a newer schema", newer, history::database::access::read, failure::schema,
         "newer than this program's"},
        {"a newer schema, append", newer, history::database::access::append, failure::schema,
         "has schema version 99"},
        {"no database to read", [](const std::string &) {}, history::database::access::read,
         failure::not_found, "no history database at"},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        // A fresh directory per row, so each case starts without files left by the one before.
        testsupport::temp_dir dir;
        std::string path = dir.file("history.sqlite");
        rows[k].make(path);
        error err;
        auto db = history::database::open(path, rows[k].how, err);
        EXPECT_FALSE(db) << "row " << k << " " << rows[k].name;
        EXPECT_EQ(err.kind, rows[k].kind) << "row " << k << " " << rows[k].name << ": " << err.message;
        EXPECT_NE(err.message.find(rows[k].says), std::string::npos) << "row " << k << ": " << err.message;
        // Besides its reason, each message must name the database's path.
        EXPECT_NE(err.message.find(path), std::string::npos) << "row " << k << ": " << err.message;
    }
}

TEST(HistoryStore, EmptyDatabaseFileReadsAsAnEmptyHistoryAndTakesTheSchemaOnRecording) {
    // What a program killed between creating the file and writing the
    // schema leaves.
    scratch s;
    // The scratch database lives in data/kestrel under the scratch directory, so both directories
    // are made by hand before the empty file is written.
    ASSERT_EQ(mkdir((s.dir.path() + "/data").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((s.dir.path() + "/data/kestrel").c_str(), 0700), 0);
    testsupport::write_file(s.path, "");
    {
        history::database db = s.open_read();
        std::vector<history::entry_summary> list;
        entry e;
        error err;
        EXPECT_TRUE(db.list({}, list, err)) << err.message;
        EXPECT_TRUE(list.empty());
        EXPECT_FALSE(db.get(1, e, err));
        EXPECT_EQ(err.kind, failure::no_entry);
        history::chain_report report;
        ASSERT_TRUE(db.verify(report, err)) << err.message;
        EXPECT_TRUE(report.intact);
        EXPECT_EQ(report.entries, 0);
        EXPECT_EQ(report.head_id, -1);
    }
    // The first append into the empty file gives it the whole schema, and the chain of the two new
    // entries verifies.
    s.append_entries("E", 2);
    EXPECT_EQ(query(s.path, "PRAGMA user_version"),
              std::vector<std::string>{std::to_string(history::store::schema_steps().size())});
    history::chain_report report = s.verify();
    EXPECT_TRUE(report.intact) << report.problem;
    EXPECT_EQ(report.entries, 2);
}

namespace {

// A database as the first version of the schema left it, with entries
// recorded there: step 1 alone, each entry's rows inserted as append
// inserts them, and the head file naming the newest.
void write_first_version(const std::string &path, std::vector<entry> &entries) {
    namespace store = history::store;
    // A raw connection that may create the file, on which step 1 alone is run, so user_version
    // ends at 1.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, store::schema_steps()[0].c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    // Each entry takes the previous hash, or the genesis hash for the first, and its own hash is
    // the SHA-256 of its rows' canonical form, which then becomes the next entry's prev_hash.
    std::string prev = store::genesis_hash;
    for (size_t k = 0; k < entries.size(); k++) {
        entry &e = entries[k];
        e.id = (long long)k + 1;
        e.prev_hash = prev;
        store::entry_rows rows = store::rows_of(e);
        e.hash = prev = store::sha256_hex(store::canonical_form(rows));
        {
            // The hash goes in the placeholder after the entry's columns; the statement is scoped
            // so it ends before the child rows are inserted.
            store::statement insert(db, "INSERT INTO entries (" HISTORY_ENTRY_COLUMNS ", hash) VALUES "
                                        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            insert.bind(1, rows.entry);
            insert.bind(store::entry_columns + 1, store::value{e.hash});
            ASSERT_EQ(insert.step(), SQLITE_DONE) << sqlite3_errmsg(db);
        }
        struct child {
            const char *sql;
            const std::vector<store::row> &rows;
        } children[] = {
            {"INSERT INTO reasons (entry, " HISTORY_REASON_COLUMNS ") VALUES (?, ?, ?)", rows.reasons},
            {"INSERT INTO symbols (entry, " HISTORY_SYMBOL_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             rows.symbols},
            {"INSERT INTO scans (entry, " HISTORY_SCAN_COLUMNS ") VALUES "
             "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             rows.scans}};
        // Each reason, symbol and scan row is inserted with the entry's id in placeholder 1 and
        // its own values from placeholder 2 on.
        for (const child &c : children)
            for (const store::row &r : c.rows) {
                store::statement insert(db, c.sql);
                insert.bind(1, store::value{e.id});
                insert.bind(2, r);
                ASSERT_EQ(insert.step(), SQLITE_DONE) << sqlite3_errmsg(db);
            }
    }
    sqlite3_close(db);
    std::string why;
    // The head file is written after the database is closed, naming the count of entries, which is
    // the newest id, and the newest hash.
    ASSERT_TRUE(store::write_head(history::head_path(path), {(long long)entries.size(), prev}, why)) << why;
}

} // namespace

TEST(HistoryStore, FirstSchemaVersionIsReadAsItIsAndRecordingTakesTheNextStepKeepingEveryEntry) {
    scratch s;
    ASSERT_EQ(mkdir((s.dir.path() + "/data").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((s.dir.path() + "/data/kestrel").c_str(), 0700), 0);
    std::vector<entry> old = {reader_entry("V", 1, 2), files_entry("V", 2, 2), reader_entry("V", 3, 2)};
    write_first_version(s.path, old);
    ASSERT_EQ(query(s.path, "PRAGMA user_version"), std::vector<std::string>{"1"});
    // "not checked" is no verdict that version takes.
    EXPECT_NE(history_test::tamper(s.path, "UPDATE entries SET verdict = 'not checked' WHERE id = 1"), "");

    // Read as it is: nothing written, every entry back, the chain intact.
    {
        history::database db = s.open_read();
        entry back;
        error err;
        for (const entry &e : old) {
            ASSERT_TRUE(db.get(e.id, back, err)) << err.message;
            expect_same(back, e);
        }
    }
    EXPECT_TRUE(s.verify().intact);
    // Reading left the database at version 1: no step is taken without recording.
    EXPECT_EQ(query(s.path, "PRAGMA user_version"), std::vector<std::string>{"1"});

    // Recording brings it to the current version in one step; the entries
    // and their hashes stay, and a verdict not checked is recorded.
    entry partial = reader_entry("V", 4, 2);
    partial.verdict = history::verdict_t::not_checked;
    // This append raises the database to the current version before recording entry 4 with a
    // verdict of not checked.
    s.append(partial);
    EXPECT_EQ(query(s.path, "PRAGMA user_version"),
              std::vector<std::string>{std::to_string(history::store::schema_steps().size())});
    // The three old entries keep their ids and hashes through the step, so the chain over them
    // stays the same.
    EXPECT_EQ(query(s.path, "SELECT hash FROM entries WHERE id < 4 ORDER BY id"),
              (std::vector<std::string>{old[0].hash, old[1].hash, old[2].hash}));
    // After the step no row points at a missing parent and SQLite's own integrity check reports
    // ok.
    EXPECT_EQ(query(s.path, "PRAGMA foreign_key_check"), std::vector<std::string>{});
    EXPECT_EQ(query(s.path, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    history::chain_report report = s.verify();
    EXPECT_TRUE(report.intact) << report.problem;
    EXPECT_EQ(report.entries, 4);
    history::database db = s.open_read();
    std::vector<history::entry_summary> list;
    error err;
    // Only entry 4 carries the verdict not checked, so the filter returns just that one.
    ASSERT_TRUE(db.list({.verdict = history::verdict_t::not_checked}, list, err)) << err.message;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, 4);
    // The rebuilt table still refuses changes and deletions.
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(s.path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(raw, "DELETE FROM entries WHERE id = 4", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(raw, "UPDATE entries SET lot = 'x' WHERE id = 1", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
}
