// The verification history through the program, as child processes: kestrel
// scan (against the reader simulator) keeping each verification, kestrel
// history listing, showing again byte for byte, exporting, grading again
// and checking the chain, on real databases that the store's API, the
// sqlite3 shell and other programs also reach.
#include <gtest/gtest.h>

#include <grp.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <regex>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "history/history.h"
#include "history/sample_entry.h"
#include "peers.h"
#include "readersim.h"
#include "support.h"

namespace {

using json = nlohmann::ordered_json;
using testsupport::run_result;

// The environment of every run: UTF-8, UTC, and the data and configuration
// directories inside the test's own directory.
std::vector<std::string> environment(const testsupport::temp_dir &dir) {
    // The fixed locale and zone keep printed times in UTC and text comparable byte for byte, and
    // XDG_DATA_HOME is where the default database is looked for, as data/kestrel/history.sqlite
    // under the test directory.
    return {"LC_ALL=C.UTF-8", "TZ=UTC", "XDG_DATA_HOME=" + dir.file("data"),
            "XDG_CONFIG_HOME=" + dir.file("config")};
}

// The prefix comes before the binary, so a wrapper such as setpriv can run kestrel as another
// user; the program gets no standard input and the test directory's environment.
run_result run_kestrel(const testsupport::temp_dir &dir, const std::vector<std::string> &args,
                       const std::vector<std::string> &prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(testsupport::bin_dir() + "/kestrel");
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::run_program(argv, 120, "", environment(dir));
}

// A calibration in which the simulated reader reads R = 0 at the raw
// reading 256 and R = 1 at 65280.
std::string calibration_file(const testsupport::temp_dir &dir, const testsupport::simulator_program &sim) {
    // One calibration per test directory: once calibration.txt exists, later calls return it
    // without running calibrate, so every scan of a test grades against the same file.
    std::string calfile = dir.file("calibration.txt");
    if (!testsupport::file_exists(calfile)) {
        run_result r =
            run_kestrel(dir, {"calibrate", "-q", "--device", sim.device(), "--calfile", calfile, "--raw-min",
                              "256", "--raw-max", "65280", "--true-min", "0", "--true-max", "1"});
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions
        // returning void; a failed calibrate is reported and the path is still returned.
        EXPECT_EQ(r.status, 0) << r.err;
    }
    return calfile;
}

// kestrel scan --getscan --grade of `count` scans on the simulator with the
// calibration, and the options.
run_result scan(const testsupport::temp_dir &dir, const testsupport::simulator_program &sim,
                const std::vector<std::string> &options, const std::string &calfile,
                const char *count = "3") {
    // The caller's options go after the fixed ones, so a test adds --history, --json, --min-grade
    // and the like without repeating the device and calibration.
    std::vector<std::string> args = {"scan",     "--getscan",  "--grade",   "--count", count,
                                     "--device", sim.device(), "--calfile", calfile};
    args.insert(args.end(), options.begin(), options.end());
    return run_kestrel(dir, args);
}

// "  History entry      N HASH\n" at the end of a run's output (or, with
// `anywhere`, in it): N, or 0.
long long entry_named(const std::string &out, std::string *hash = nullptr, bool anywhere = false) {
    // `last` is anchored with $, so it only matches when the history line ends the output, as a
    // scan prints it; `any` matches the first such line wherever it stands, for runs whose output
    // does not end with it.
    std::smatch m;
    static const std::regex last("  History entry      ([0-9]+) ([0-9a-f]{64})\n$"),
        any("  History entry      ([0-9]+) ([0-9a-f]{64})\n");
    // No line means no entry was kept, and 0 is returned, which the tests compare against to check
    // that nothing went to the history. For "  History entry      2 " followed by 64 hex digits
    // and a newline, 2 is returned and the digits go to *hash.
    if (!std::regex_search(out, m, anywhere ? any : last))
        return 0;
    if (hash)
        *hash = m[2];
    return std::stoll(m[1]);
}

// With exceptions off, nlohmann's parse returns a discarded value for output that is not JSON, so
// a failed run makes the comparisons fail instead of throwing out of the test.
json json_of(const run_result &r) { return json::parse(r.out, nullptr, false); }

// The rows of a CSV file as Python's csv module, which shares nothing with
// the program, reads them field by field; null when it cannot.
json csv_rows(const std::string &path) {
    // newline='' is what Python's csv module needs for line breaks inside quoted fields to stay in
    // the field; the rows are printed back as a JSON array of arrays of strings.
    const char *script = "import csv, json, sys\n"
                         "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                         "    print(json.dumps(list(csv.reader(f))))\n";
    run_result parsed = testsupport::run_program({"/usr/bin/python3", "-c", script, path});
    // A nonzero exit from Python gives a null value, whose size of 0 fails the row-count checks
    // that follow.
    return parsed.status == 0 ? json::parse(parsed.out, nullptr, false) : json();
}

// Entries made through the store's API.
void append(const std::string &path, std::vector<history::entry> entries) {
    // The entries are appended in the vector's order through one handle, so they get consecutive
    // ids from the next free one; in an empty database, the vector's k-th entry becomes entry k +
    // 1.
    history::error err;
    auto db = history::database::open(path, history::database::access::append, err);
    ASSERT_TRUE(db) << err.message;
    for (auto &e : entries) {
        std::string warning;
        // The warning is not checked. A failed ASSERT here only returns from append, leaving later
        // entries out, while the calling test goes on and fails on what it finds.
        ASSERT_TRUE(db->append(e, err, warning)) << err.message;
    }
}

// The ids come in the order the listing prints them, so comparing whole vectors checks the order
// as well as which entries were chosen.
std::vector<long long> ids_listed(const run_result &r) {
    std::vector<long long> ids;
    json doc = json_of(r);
    for (const auto &e : doc["entries"])
        ids.push_back(e["id"].get<long long>());
    return ids;
}

// sha256sum's digest of a file, 64 hex digits.
std::string sha256sum(const std::string &path) {
    run_result sum = testsupport::run_program({"/usr/bin/sha256sum", path});
    EXPECT_EQ(sum.status, 0) << sum.err;
    // sha256sum prints the hex digest first, then the file name, so the first 64 characters are
    // the digest that is compared with an entry's origin_sha256.
    return sum.out.substr(0, 64);
}

// Entry `id` of the database at `db` with everything stored for it; a
// failure, and an empty entry, when it cannot be read.
history::entry stored_entry(const std::string &db, long long id) {
    // The handle is opened only for reading, and ADD_FAILURE is used because an ASSERT could not
    // return the entry; on failure, the default-constructed entry is returned and the checks on it
    // fail.
    history::error err;
    history::entry e;
    auto read = history::database::open(db, history::database::access::read, err);
    if (!read || !read->get(id, e, err))
        ADD_FAILURE() << "entry " << id << " of " << db << ": " << err.message;
    return e;
}

std::string mode_of(const std::string &path) {
    struct stat st;
    // "missing" stands in for a mode that cannot be read, so an absent file shows as a readable
    // mismatch against "0600".
    if (stat(path.c_str(), &st) != 0)
        return "missing";
    char buf[8];
    // The mask keeps the permission bits plus the setuid, setgid and sticky bits and drops the
    // file type; 0600 prints as "0600", and four octal digits with their NUL fit in the buffer.
    snprintf(buf, sizeof buf, "%04o", st.st_mode & 07777);
    return buf;
}

// `count` profile files of a Code 39 symbol, each with its own noise: their paths.
std::vector<std::string> code39_profile_files(const testsupport::temp_dir &dir, int count) {
    std::vector<std::string> names;
    // The file for k has seed k + 1, so no two files in one call share a seed; with a count of 2,
    // p0.txt has seed 1 and p1.txt seed 2.
    for (int k = 0; k < count; k++) {
        readersim::profile p;
        p.noise = 3;
        p.seed = (uint32_t)k + 1;
        std::string column;
        // Each sample is written as its decimal value on a line of its own; std::to_string widens
        // the uint8_t, so it is not written as a character.
        for (uint8_t v : readersim::make_samples(p))
            column += std::to_string(v) + "\n";
        names.push_back(dir.file("p" + std::to_string(k) + ".txt"));
        // names.back() is the path just added, so the paths come back in the order the files were
        // written.
        testsupport::write_file(names.back(), column);
    }
    return names;
}

} // namespace

// Every row scans into the same database, so row k's run must name entry k + 1. Its text, its JSON
// and what the store holds are then compared with what `history show` and the API give back.
TEST(HistoryCommands, ScanKeepsEachVerificationAndShowPrintsItsTextAgainByteForByte) {
    testsupport::temp_dir dir;
    // The simulator gets no options and acts as the default reader; its path must not be empty for
    // the scans to have a device.
    testsupport::simulator_program sim({});
    ASSERT_FALSE(sim.path.empty());
    // The test never makes the directory h, so the first scan has to create the database's
    // directory itself.
    const std::string db = dir.file("h/history.sqlite"), calibrated = calibration_file(dir, sim);
    struct row {
        const char *what;
        std::vector<std::string> options;
        bool calibrated;
        const char *count;
        // status is the exit status the scan must end with: 0 when it completes, 4 when the symbol
        // fails its application, 5 when the grade cannot be checked. Each of these runs must still
        // keep an entry.
        int status;
        const char *verdict; // as kept
    } rows[] = {
        {"no requirement", {}, true, "3", 0, "none"},
        {"an uncalibrated reader", {}, false, "2", 0, "none"},
        {"a grade met, with who and what",
         {"--min-grade", "1.5", "--operator", "J\xC3\xB6rg M\xC3\xBCller", "--job", "J-17", "--lot", "4711",
          "--product", "Soup", "--note", "first, \"proof\""},
         true,
         "10",
         0,
         "pass"},
        {"an application the symbol does not meet",
         {"--application", "gs1-128", "--aperture", "6"},
         true,
         "3",
         4,
         "fail"},
        {"fewer scans than the grade is taken over", {"--min-grade", "B"}, true, "3", 5, "not checked"},
        {"interrupted by nothing, with a scale",
         {"--sample-pitch", "0.0254", "--symbology", "code39"},
         true,
         "2",
         0,
         "none"},
    };
    // The run's record for each row is kept so that the reasons of entries 4 and 5, read later
    // through the API, can be compared with the verdicts in those records.
    std::vector<json> records;
    for (size_t k = 0; k < std::size(rows); k++) {
        const row &r = rows[k];
        std::vector<std::string> options = r.options;
        // Every row writes the same run.json, which is read back before the next row writes it
        // again.
        options.insert(options.end(), {"--history", db, "--json", dir.file("run.json")});
        run_result ran =
            scan(dir, sim, options, r.calibrated ? calibrated : dir.file("no-calibration.txt"), r.count);
        ASSERT_EQ(ran.status, r.status) << "row " << k << " (" << r.what << "): " << ran.err;
        std::string hash;
        // The hash the run printed is taken here and must match the run's JSON document and the
        // entry's JSON as shown.
        ASSERT_EQ(entry_named(ran.out, &hash), (long long)k + 1) << "row " << k << ": " << ran.out;
        json doc = json::parse(testsupport::read_file(dir.file("run.json")));
        EXPECT_EQ(doc["history"]["entry"], k + 1) << "row " << k;
        EXPECT_EQ(doc["history"]["hash"], hash) << "row " << k;
        EXPECT_EQ(doc["history"]["database"], db) << "row " << k;
        records.push_back(doc["record"]);

        // Show must print the run's text byte for byte, with nothing on standard error, and exit 0
        // even for the rows whose scan exited 4 or 5.
        run_result shown = run_kestrel(dir, {"history", "show", std::to_string(k + 1), "--history", db});
        ASSERT_EQ(shown.status, 0) << "row " << k << ": " << shown.err;
        EXPECT_EQ(shown.out, ran.out) << "row " << k << " (" << r.what << ")";
        EXPECT_EQ(shown.err, "") << "row " << k;

        // The JSON of the entry is the record the run's document holds.
        run_result as_json =
            run_kestrel(dir, {"history", "show", std::to_string(k + 1), "--history", db, "--json", "-"});
        ASSERT_EQ(as_json.status, 0) << "row " << k << ": " << as_json.err;
        json shown_doc = json_of(as_json);
        EXPECT_EQ(shown_doc["record"], doc["record"]) << "row " << k;
        EXPECT_EQ(shown_doc["entry"]["hash"], hash) << "row " << k;
        EXPECT_EQ(shown_doc["entry"]["verdict"], r.verdict) << "row " << k;
    }

    // What the store holds of them: the reader, its scans' samples, the
    // fields given, the verdicts.
    history::error err;
    // The store's own API reads the database the program wrote, independently of the history
    // command.
    auto read = history::database::open(db, history::database::access::read, err);
    ASSERT_TRUE(read) << err.message;
    history::entry e;
    // Entry 3 is the row with the operator, job, lot and note and 10 scans, so it holds ten scans,
    // each with 2048 samples and the calibration's 256 and 65280 as its limits.
    ASSERT_TRUE(read->get(3, e, err)) << err.message;
    EXPECT_EQ(e.command, "scan");
    EXPECT_EQ(e.source, history::source_t::reader);
    ASSERT_TRUE(e.reader.has_value());
    EXPECT_EQ(e.reader->SerialNumber, 0x1234);
    EXPECT_EQ(e.reader_port, sim.path);
    EXPECT_EQ(e.operator_name, "J\xC3\xB6rg M\xC3\xBCller");
    EXPECT_EQ(e.job, "J-17");
    EXPECT_EQ(e.lot, "4711");
    EXPECT_EQ(e.note, "first, \"proof\"");
    EXPECT_EQ(e.verdict, history::verdict_t::pass);
    ASSERT_EQ(e.scans.size(), 10u);
    EXPECT_EQ(e.scans[0].samples.size(), 2048u);
    EXPECT_EQ(e.scans[0].calmin, 256u);
    EXPECT_EQ(e.scans[0].calmax, 65280u);
    ASSERT_EQ(e.symbols.size(), 1u);
    // The symbology identifier and the data are kept in separate fields; together they must give
    // the decoded text the simulated reader holds.
    EXPECT_EQ(e.symbols[0].identifier + e.symbols[0].data, "]A0KESTREL");
    // rfind with position 0 tests for a prefix: the calibration description must begin with the
    // file's path, and the time that follows is not compared.
    EXPECT_EQ(e.calibration.rfind("reader record (calibration file " + calibrated + "), made ", 0), 0u)
        << e.calibration;
    // Entry 5 is the row with fewer scans than the grade needs, so its reasons are the record's
    // not_checked list; entry 4, the failed application, keeps the verdict's reasons, and these
    // must not be empty.
    ASSERT_TRUE(read->get(5, e, err)) << err.message;
    EXPECT_EQ(e.verdict, history::verdict_t::not_checked);
    EXPECT_EQ(e.reasons, records[4]["verdict"]["not_checked"].get<std::vector<std::string>>());
    ASSERT_TRUE(read->get(4, e, err)) << err.message;
    EXPECT_EQ(e.reasons, records[3]["verdict"]["reasons"].get<std::vector<std::string>>());
    EXPECT_FALSE(e.reasons.empty());
    // After six appends from six separate runs, the chain must still check as intact.
    run_result chain = run_kestrel(dir, {"history", "verify", "--history", db});
    EXPECT_EQ(chain.status, 0) << chain.err;
}

TEST(HistoryCommands, ShowWritesTheReportItsRunWroteAndOneForAnEntryRecordedWithout) {
    testsupport::temp_dir dir;
    testsupport::simulator_program sim({});
    // One calibration and one database serve both scans, so the first run is entry 1 and the
    // second entry 2.
    const std::string db = dir.file("history.sqlite"), calfile = calibration_file(dir, sim);
    run_result with =
        scan(dir, sim, {"--history", db, "--report", dir.file("run.html"), "--lot", "L<1>"}, calfile);
    ASSERT_EQ(with.status, 0) << with.err;
    // Ten scans against an application the symbol does not meet: exit status 4, an entry kept, no
    // report written.
    run_result without = scan(dir, sim, {"--history", db, "--application", "gs1-retail"}, calfile, "10");
    ASSERT_EQ(without.status, 4) << without.err;

    run_result again =
        run_kestrel(dir, {"history", "show", "1", "--history", db, "--report", dir.file("1.html")});
    ASSERT_EQ(again.status, 0) << again.err;
    // Show must give back the run's report file byte for byte, and its text on standard output.
    EXPECT_EQ(testsupport::read_file(dir.file("1.html")), testsupport::read_file(dir.file("run.html")));
    EXPECT_EQ(again.out, with.out);

    run_result made =
        run_kestrel(dir, {"history", "show", "2", "--history", db, "--report", dir.file("2.html")});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, without.out);
    std::string hash;
    ASSERT_EQ(entry_named(without.out, &hash), 2);
    // A separate Python script reads the facts out of the report, so the HTML is checked by
    // another reader than the program.
    auto facts = testsupport::python_facts(testsupport::source_dir() + "/tests/kestrel/report_facts.py",
                                           dir.file("2.html"));
    EXPECT_EQ(facts["verdict"], "Does not meet gs1-retail");
    EXPECT_EQ(facts["scan_rows"], "10");
    std::string report = testsupport::read_file(dir.file("2.html"));
    // The entry's id in the header, and with its hash in every printed page's margin.
    EXPECT_NE(report.find(", history entry 2<br>document"), std::string::npos);
    // The hash in the page margin must be the 64 hex digits the run printed for entry 2.
    EXPECT_NE(report.find("@top-left { content: \"History entry 2 " + hash + "\";"), std::string::npos);
    json record =
        json_of(run_kestrel(dir, {"history", "show", "2", "--history", db, "--json", "-"}))["record"];
    // The report must carry the record's document id, the same one that show --json gives for the
    // entry.
    EXPECT_NE(report.find(record["document_id"].get<std::string>()), std::string::npos);

    // An entry of no reader's run has no report of that kind, and a missing
    // entry is named.
    run_result missing = run_kestrel(dir, {"history", "show", "3", "--history", db});
    // Only entries 1 and 2 exist: the request for 3 exits with 1 and names the database and the id
    // on standard error.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "kestrel history: history database " + db + " holds no entry 3\n");
}

TEST(HistoryCommands, ListFiltersByTimeJobLotDataAndVerdict) {
    testsupport::temp_dir dir;
    const std::string db = dir.file("history.sqlite");
    // Times 1700000001 to 1700000006 (2023-11-14T22:13:21Z on), lot TAG-LOT-n,
    // data TAG-n, verdict fail for n = 3 and 6.
    std::vector<history::entry> entries;
    for (int n = 1; n <= 6; n++)
        entries.push_back(history_test::reader_entry(n <= 4 ? "A" : "B", n, 1));
    // Entry 2 is turned to not checked, so pass leaves 1, 4 and 5, and fail stays 3 and 6.
    entries[1].verdict = history::verdict_t::not_checked;
    append(db, entries);
    struct row {
        std::vector<std::string> filter;
        std::vector<long long> ids;
    } rows[] = {
        {{}, {1, 2, 3, 4, 5, 6}},
        {{"--job", "A"}, {1, 2, 3, 4}},
        {{"--lot", "B-LOT-6"}, {6}},
        {{"--verdict", "fail"}, {3, 6}},
        {{"--verdict", "not-checked"}, {2}},
        {{"--verdict", "pass"}, {1, 4, 5}},
        {{"--data", "B-5"}, {5}},
        {{"--data", "-"}, {1, 2, 3, 4, 5, 6}},
        {{"--data", "KESTREL"}, {}},
        {{"--since", "2023-11-14T22:13:23Z"}, {3, 4, 5, 6}},
        {{"--until", "2023-11-14T22:13:23Z"}, {1, 2}},
        {{"--since", "2023-11-14 22:13:22", "--until", "2023-11-14T22:13:25", "--job", "A"}, {2, 3, 4}},
        {{"--until", "2023-11-14"}, {1, 2, 3, 4, 5, 6}}, // a date alone: to the end of that day
        {{"--until", "2023-11-13"}, {}},
        {{"--since", "2023-11-15"}, {}},
        {{"--job", "B", "--verdict", "fail"}, {6}},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        // "history" without a subcommand lists, like "history list"; the filters are appended
        // after --json -.
        std::vector<std::string> args = {"history", "--history", db, "--json", "-"};
        args.insert(args.end(), rows[k].filter.begin(), rows[k].filter.end());
        run_result r = run_kestrel(dir, args);
        ASSERT_EQ(r.status, 0) << "row " << k << ": " << r.err;
        EXPECT_EQ(ids_listed(r), rows[k].ids) << "row " << k;
    }

    // The table: a header, then a row per entry.
    run_result table = run_kestrel(dir, {"history", "list", "--history", db, "--verdict", "fail"});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out, "ID  TIME                  COMMAND  VERDICT  GRADE       JOB  LOT      DATA\n"
                         "3   2023-11-14 22:13 UTC  scan     fail     2.5/06/660  A    A-LOT-3  ]A0A-3\n"
                         "6   2023-11-14 22:13 UTC  scan     fail     2.5/06/660  B    B-LOT-6  ]A0B-6\n");

    // Bad use, before anything is read.
    const std::vector<std::string> bad[] = {
        {"history", "--verdict", "maybe"},
        {"history", "--since", "2023-02-30"},
        {"history", "--until", "yesterday"},
        {"history", "list", "3"},
        {"history", "show"},
        {"history", "show", "x"},
        {"history", "frob"},
        {"history", "--csv", "-"},
        {"history", "verify", "2"},
        {"history", "show", "1", "--job", "A"},
        {"history", "list", "--report", "r.html"},
    };
    for (size_t k = 0; k < std::size(bad); k++) {
        std::vector<std::string> args = bad[k];
        args.insert(args.end(), {"--history", db});
        run_result r = run_kestrel(dir, args);
        EXPECT_EQ(r.status, 2) << "bad use " << k << ": " << r.err;
        EXPECT_EQ(r.out, "") << "bad use " << k;
    }

    // A database that does not exist yet holds no entries.
    run_result none = run_kestrel(dir, {"history", "--history", dir.file("none.sqlite")});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "ID  TIME  COMMAND  VERDICT  GRADE  JOB  LOT  DATA\n");
    EXPECT_NE(none.err.find("no verification is kept yet"), std::string::npos) << none.err;
    EXPECT_FALSE(testsupport::file_exists(dir.file("none.sqlite")));
}

TEST(HistoryCommands, ExportWritesOneCsvRowPerSymbolThatPythonReadsBack) {
    testsupport::temp_dir dir;
    const std::string db = dir.file("history.sqlite");
    // The job "Q,x" holds a comma, so its field has to be quoted for Python to read it back whole.
    std::vector<history::entry> entries = {history_test::reader_entry("Q,x", 1, 1),
                                           history_test::files_entry("P", 2, 1),
                                           history_test::reader_entry("P", 3, 1)};
    // A quote and a line break in the note must survive the export's quoting as one field.
    entries[0].note = "say \"hi\"\non two lines";
    // The literal is split because \x1D followed by "10" would otherwise be read as a single
    // longer hex escape; the length 6 keeps exactly the six bytes.
    entries[1].symbols.push_back({"Code 128", "]C1",
                                  std::string("01\x1D"
                                              "10\xE9",
                                              6),
                                  1.4, 'D', "1.4/10/W"});
    // The files entry's only scan is given to its second symbol, and the reader entry's symbols
    // are removed, so it exports one row with an empty symbol column. That makes 1 + 2 + 1 data
    // rows.
    entries[1].scans[0].symbol = 2;
    entries[2].symbols.clear();
    entries[2].scans[0].symbol = 0;
    append(db, entries);
    run_result r = run_kestrel(dir, {"history", "export", "--history", db, "--csv", dir.file("all.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // Only entries 2 and 3 have job P; this export goes to standard output.
    run_result piped = run_kestrel(dir, {"history", "export", "--history", db, "--csv", "-", "--job", "P"});
    ASSERT_EQ(piped.status, 0) << piped.err;

    json rows = csv_rows(dir.file("all.csv"));
    ASSERT_EQ(rows.size(), 5u) << rows.dump(); // the header, 1 + 2 + 1 symbols
    std::vector<std::string> header = rows[0];
    EXPECT_EQ(header, history::export_header());
    // The columns are found by their header names, so the checks do not depend on the column order
    // of export_header().
    auto field = [&](size_t row, const char *name) {
        size_t col = std::find(header.begin(), header.end(), name) - header.begin();
        return rows[row][col].get<std::string>();
    };
    EXPECT_EQ(field(1, "job"), "Q,x");
    EXPECT_EQ(field(1, "note"), "say \"hi\"\non two lines");
    EXPECT_EQ(field(1, "operator"), "A. Pr\xC3\xBC"
                                    "fer");
    EXPECT_EQ(field(1, "time"), "2023-11-14T22:13:21Z");
    EXPECT_EQ(field(1, "data"), "Q,x-1");
    EXPECT_EQ(field(2, "symbol"), "1");
    EXPECT_EQ(field(3, "symbol"), "2");
    // The control byte 0x1D is written as the four characters \x1D, and the byte 0xE9 as the two
    // UTF-8 bytes C3 A9.
    EXPECT_EQ(field(3, "data"), "01\\x1D10\xC3\xA9");
    EXPECT_EQ(field(3, "grade"), "1.4");
    EXPECT_EQ(field(3, "source"), "files");
    // Both rows of entry 2 come from one entry and carry its one hash.
    EXPECT_EQ(field(3, "hash"), field(2, "hash"));
    EXPECT_EQ(field(4, "symbol"), "");
    EXPECT_EQ(field(4, "verdict"), "fail");
    // The reasons are joined with "; " into one field.
    EXPECT_EQ(field(4, "reasons"),
              "symbol grade 1.4 below the required 1.5; X 0.150 mm below the application's 0.170 mm");
    // The filtered export to standard output: the header and P's rows.
    std::string all = testsupport::read_file(dir.file("all.csv"));
    // Rows end in CRLF and start with the entry id. The note's line break is a bare LF, so the
    // first CRLF ends the header, and "\r\n2," starts entry 2's first row.
    size_t second_row = all.find("\r\n2,");
    ASSERT_NE(second_row, std::string::npos);
    // The filtered output must equal the file with entry 1's row taken out: the header, then
    // everything from entry 2's first row on.
    EXPECT_EQ(piped.out, all.substr(0, all.find("\r\n") + 2) + all.substr(second_row + 2));
}

// A field that a spreadsheet would take for a formula is exported with an
// apostrophe before it; the list's JSON keeps it as it was entered.
TEST(HistoryCommands, ExportKeepsSpreadsheetsFromRunningFieldsAsFormulas) {
    testsupport::temp_dir dir;
    const std::string db = dir.file("history.sqlite");
    std::vector<history::entry> entries = {history_test::files_entry("P", 1, 1)};
    history::entry &e = entries[0];
    // Every field that begins with @, =, - or a tab, or whose data begins with +, must be written
    // with an apostrophe before it.
    e.operator_name = "@SUM(A1:A9)";
    e.job = "=HYPERLINK(\"http://x\",\"y\")";
    e.lot = "-5";
    e.product = "\tTab";
    // A + or a digit inside the field does not count: only its first character decides, so the
    // note is written as given.
    e.note = "a 1+1 note, kept";
    e.symbols[0].data = "+1-2";
    append(db, entries);
    run_result r = run_kestrel(dir, {"history", "export", "--history", db, "--csv", dir.file("all.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    json rows = csv_rows(dir.file("all.csv"));
    ASSERT_EQ(rows.size(), 2u) << rows.dump();
    std::vector<std::string> header = rows[0];
    const struct {
        const char *column, *exported;
    } cases[] = {
        {"operator", "'@SUM(A1:A9)"},
        {"job", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"lot", "'-5"},
        {"product", "'\tTab"},
        {"note", "a 1+1 note, kept"},
        {"data", "'+1-2"},
        {"entry", "1"},
    };
    // The cases include the entry column, whose "1" is a number and gets no apostrophe.
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; k++) {
        size_t col = std::find(header.begin(), header.end(), cases[k].column) - header.begin();
        // ASSERT_LT makes sure the column exists before rows[1] is indexed by it.
        ASSERT_LT(col, header.size()) << "row " << k;
        EXPECT_EQ(rows[1][col].get<std::string>(), cases[k].exported) << "row " << k;
    }
    json listed = json_of(run_kestrel(dir, {"history", "--history", db, "--json", "-"}));
    ASSERT_EQ(listed["entries"].size(), 1u) << listed.dump();
    // The JSON listing keeps each value as it was entered, with no apostrophe.
    EXPECT_EQ(listed["entries"][0]["job"], e.job);
    EXPECT_EQ(listed["entries"][0]["symbols"][0]["data"], "+1-2");
}

TEST(HistoryCommands, RegradeFindsNoChangeOrNamesEachParameterThatChanged) {
    testsupport::temp_dir dir;
    testsupport::simulator_program sim({});
    const std::string db = dir.file("history.sqlite"), calfile = calibration_file(dir, sim);
    run_result ran = scan(dir, sim, {"--history", db, "--min-grade", "1.5"}, calfile, "10");
    ASSERT_EQ(ran.status, 0) << ran.err;

    // Grading again with the engine that recorded the entry must find no difference. The first
    // line names the entry, the number of scans and the engine, and the rest must be exactly "no
    // change".
    run_result same = run_kestrel(dir, {"history", "regrade", "1", "--history", db});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.out.find("Entry 1 graded again: 10 scans by engine "), std::string::npos) << same.out;
    EXPECT_EQ(same.out.substr(same.out.find('\n') + 1), "no change\n");

    // The same entry with results made to differ by hand, recorded through
    // the store: scan 2's modulation and the symbol grade as if an earlier
    // engine had graded them otherwise.
    history::error err;
    history::entry e;
    {
        // The block closes the read handle before append opens the same file to write the changed
        // copy.
        auto read = history::database::open(db, history::database::access::read, err);
        ASSERT_TRUE(read && read->get(1, e, err)) << err.message;
    }
    json record = json::parse(e.results);
    // Scans are counted from 0 in the record and from 1 in the names of changes, so scans[1] is
    // "scan 2".
    json &modulation = record["scans"][1]["parameters"]["modulation"];
    modulation = {{"value", 0.5}, {"grade", 2.0}, {"letter", "C"}};
    record["symbol"]["grade"] = 1.2;
    record["symbol"]["letter"] = "D";
    e.results = record.dump();
    // The changed entry is appended as a new one, entry 2; entry 1 stays as the scan kept it.
    append(db, {e});
    run_result changed =
        run_kestrel(dir, {"history", "regrade", "2", "--history", db, "--json", dir.file("r.json")});
    // The changes are listed, yet the status is 0 because the grade graded again still meets the
    // required 1.5.
    EXPECT_EQ(changed.status, 0) << changed.err; // graded again, the grade is met
    json scan2 = json::parse(testsupport::read_file(dir.file("r.json")));
    std::map<std::string, std::pair<std::string, std::string>> seen;
    for (const auto &c : scan2["changes"])
        seen[c["what"]] = {c["recorded"], c["now"]};
    ASSERT_TRUE(seen.count("scan 2 Modulation")) << changed.out;
    // A recorded value is written as the value to three decimals, the grade to one decimal, then
    // the letter; of the new value, only its ending grade "4.0 A" is compared.
    EXPECT_EQ(seen["scan 2 Modulation"].first, "0.500 2.0 C");
    EXPECT_EQ(seen["scan 2 Modulation"].second.substr(seen["scan 2 Modulation"].second.size() - 5), "4.0 A");
    ASSERT_TRUE(seen.count("symbol grade")) << changed.out;
    EXPECT_EQ(seen["symbol grade"].first.substr(0, 6), "1.2 D ");
    // Exactly two changes: modulation of scan 2 and the symbol grade, and nothing else the engine
    // computes now differs.
    EXPECT_EQ(seen.size(), 2u) << changed.out;
    EXPECT_NE(changed.out.find("  scan 2 Modulation  0.500 2.0 C"), std::string::npos) << changed.out;
    // The text lists each change indented by two spaces and ends with their count.
    EXPECT_NE(changed.out.find("\n2 changes\n"), std::string::npos) << changed.out;
}

TEST(HistoryCommands, VerifyPassesUntouchedAndNamesTheEntryChangedOrRemovedThroughSqlite3) {
    // Without the sqlite3 shell the test is skipped, since every change is made through it.
    REQUIRE_PEERS("sqlite3");
    struct row {
        const char *what;
        const char *sql; // run by the sqlite3 shell on the file
        int status;
        const char *says; // on standard error, after "kestrel history: "
        long long first_bad;
    } rows[] = {
        {"untouched", "", 0, "", 0},
        {"one value changed", "DROP TRIGGER entries_fixed; UPDATE entries SET lot = 'L-9' WHERE id = 3;", 1,
         "the history is not as recorded: entry 3 was changed: what is stored for it no longer gives its "
         "hash",
         3},
        {"one sample changed",
         "DROP TRIGGER scans_fixed; UPDATE scans SET profile = zeroblob(2048) WHERE entry = 2 AND number = "
         "1;",
         1,
         "the history is not as recorded: entry 2 was changed: what is stored for it no longer gives its "
         "hash",
         2},
        {"a middle entry deleted", "DROP TRIGGER entries_kept; DELETE FROM entries WHERE id = 3;", 1,
         "the history is not as recorded: entry 3 was removed", 3},
        {"the newest deleted", "DROP TRIGGER entries_kept; DELETE FROM entries WHERE id = 5;", 1,
         "the history is not as recorded: entry 5 was removed (the head file names entry 5, the database "
         "ends "
         "at entry 4)",
         5},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        // Every row gets a new directory and database, so edits never add up from one row to the
        // next.
        testsupport::temp_dir dir;
        const std::string db = dir.file("history.sqlite");
        std::vector<history::entry> entries;
        for (int n = 1; n <= 5; n++)
            entries.push_back(history_test::reader_entry("V", n, 2));
        append(db, entries);
        // An empty statement means the untouched row: nothing is run against the file.
        if (*rows[k].sql) {
            run_result shell = testsupport::run_program({"/usr/bin/sqlite3", db, rows[k].sql});
            ASSERT_EQ(shell.status, 0) << "row " << k << ": " << shell.err;
        }
        run_result r = run_kestrel(dir, {"history", "verify", "--history", db, "--json", dir.file("v.json")});
        EXPECT_EQ(r.status, rows[k].status) << "row " << k << " (" << rows[k].what << "): " << r.err;
        // The JSON file is written whether the chain is intact or not, and the failing rows read
        // first_bad and status from it.
        json doc = json::parse(testsupport::read_file(dir.file("v.json")));
        if (rows[k].status == 0) {
            // An intact chain prints the count, "intact" and the entry the head file names, and
            // nothing on standard error.
            EXPECT_EQ(r.out, "History database " + db +
                                 "\n  Entries    5\n  Chain      intact\n"
                                 "  Head file  names entry 5\n")
                << "row " << k;
            EXPECT_EQ(r.err, "") << "row " << k;
            EXPECT_EQ(doc["chain"]["intact"], true);
            continue;
        }
        EXPECT_EQ(r.err, "kestrel history: " + std::string(rows[k].says) + "\n") << "row " << k;
        // The text names the first entry changed or removed; the lines around it are not compared.
        EXPECT_NE(r.out.find("  First entry changed or removed  " + std::to_string(rows[k].first_bad) + "\n"),
                  std::string::npos)
            << "row " << k << ": " << r.out;
        EXPECT_EQ(doc["chain"]["first_bad"], rows[k].first_bad) << "row " << k;
        EXPECT_EQ(doc["status"], 1) << "row " << k;
    }

    // A file that is no database cannot be checked: 1, with the reason.
    testsupport::temp_dir dir;
    // 4096 bytes of 'j': verify can read the file but does not find a database in it, and exits 1
    // with the reason.
    testsupport::write_file(dir.file("junk.sqlite"), std::string(4096, 'j'));
    run_result r = run_kestrel(dir, {"history", "verify", "--history", dir.file("junk.sqlite")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is damaged or is no database"), std::string::npos) << r.err;
}

TEST(HistoryCommands, ADatabaseThatCannotBeUsedWarnsWhileTheVerificationCompletes) {
    testsupport::temp_dir dir;
    testsupport::simulator_program sim({});
    const std::string calfile = calibration_file(dir, sim);
    // Without a history: the output every run below prints too.
    run_result plain = scan(dir, sim, {"--no-history", "--json", dir.file("plain.json")}, calfile);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(entry_named(plain.out), 0);
    EXPECT_TRUE(json::parse(testsupport::read_file(dir.file("plain.json")))["history"].is_null());
    EXPECT_FALSE(testsupport::file_exists(dir.file("data/kestrel/history.sqlite")));
    // The scans' lines vary with the simulator's noise and the document id varies from run to run.
    // The text is therefore compared from "  Verdict " up to "  Document id", or in full when
    // there is no Verdict.
    auto without_grades = [](std::string out) {
        // The scans' sparklines and rows differ run by run with the
        // simulator's noise; the record's lines are compared from Verdict on.
        size_t at = out.find("  Verdict ");
        std::string tail = at == std::string::npos ? out : out.substr(at);
        size_t id = tail.find("  Document id");
        return id == std::string::npos ? tail : tail.substr(0, id);
    };

    // Read-only: a file its user may read but not write (as root, whom no
    // file mode stops, the program runs as nobody in a directory of its own).
    bool root = getuid() == 0;
    std::vector<std::string> as_user;
    const std::string ro_dir = dir.file("ro"), ro = ro_dir + "/history.sqlite";
    // The directory of its own lets it, its database and its side files be given to nobody without
    // touching the test directory.
    ASSERT_EQ(mkdir(ro_dir.c_str(), 0755), 0);
    ASSERT_EQ(scan(dir, sim, {"--history", ro}, calfile).status, 0);
    // The file is made read-only after a scan has put entry 1 in it.
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    if (root) {
        const struct passwd *pw = getpwnam("nobody");
        ASSERT_TRUE(pw);
        // The head, WAL and shared-memory files are given to nobody too, where they exist, so only
        // the file mode stops the write.
        for (const std::string &p : {ro_dir, ro, ro + ".head", ro + "-wal", ro + "-shm"}) {
            if (testsupport::file_exists(p)) {
                ASSERT_EQ(chown(p.c_str(), pw->pw_uid, pw->pw_gid), 0) << p;
            }
        }
        // nobody must be able to enter the test directory, read the calibration and open the
        // simulator's device.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(calfile.c_str(), 0644), 0);
        ASSERT_EQ(chmod(sim.path.c_str(), 0666), 0);
        // setpriv changes the real and effective user and group and drops the supplementary groups
        // before running kestrel.
        as_user = {"/usr/bin/setpriv", "--reuid=" + std::to_string(pw->pw_uid),
                   "--regid=" + std::to_string(pw->pw_gid), "--clear-groups"};
    }

    // Locked: another process (this test) holds the write lock in an
    // exclusive transaction longer than the program waits for it.
    const std::string locked = dir.file("locked.sqlite");
    // The first scan makes entry 1 in the locked database before the lock is taken.
    ASSERT_EQ(scan(dir, sim, {"--history", locked}, calfile).status, 0);
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(locked.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // BEGIN EXCLUSIVE keeps the lock held through every run of the loop, until the rollback
    // further down; the program's message says it waited 5000 ms for it.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    // Damaged: a file that is no database.
    const std::string junk = dir.file("junk.sqlite");
    // 8192 bytes of 'j', which the runs must report as no database and leave as they are.
    testsupport::write_file(junk, std::string(8192, 'j'));

    struct row {
        const char *what;
        std::string path;
        std::vector<std::string> prefix;
        std::string says;
    } rows[] = {
        {"read-only", ro, as_user, "history database " + ro + " is read-only"},
        {"locked",
         locked,
         {},
         "history database " + locked + " is locked by another program (waited 5000 ms)"},
        {"damaged", junk, {}, "history database " + junk + " is damaged or is no database"},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        const row &r = rows[k];
        std::vector<std::string> args = {"scan",
                                         "--getscan",
                                         "--grade",
                                         "--count",
                                         "3",
                                         "--device",
                                         sim.device(),
                                         "--calfile",
                                         calfile,
                                         "--history",
                                         r.path,
                                         "--json",
                                         dir.file("run" + std::to_string(k) + ".json")};
        // Only the read-only row has a prefix, and only as root. nobody cannot write in the test
        // directory, now 0755 and owned by root, so its JSON goes into ro_dir, which nobody owns.
        if (root && !r.prefix.empty())
            args.back() = ro_dir + "/run.json";
        run_result ran = run_kestrel(dir, args, r.prefix);
        // The scan still exits 0: a history that cannot be used only adds the warning.
        EXPECT_EQ(ran.status, 0) << "row " << k << " (" << r.what << "): " << ran.err;
        EXPECT_NE(
            ran.err.find("kestrel scan: warning: the verification is not kept in the history: " + r.says),
            std::string::npos)
            << "row " << k << ": " << ran.err;
        EXPECT_EQ(entry_named(ran.out), 0) << "row " << k;
        // The verdict and the lines after it must be those of the run without history.
        EXPECT_EQ(without_grades(ran.out), without_grades(plain.out)) << "row " << k;
        // The document id line is still printed, although no entry was kept.
        EXPECT_NE(ran.out.find("  Document id        "), std::string::npos) << "row " << k;
    }
    // The damaged file must be left byte for byte as it was written.
    EXPECT_EQ(testsupport::read_file(junk), std::string(8192, 'j'));
    // Rolling back releases the lock, so the next scan can write.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // Once the lock is gone, the next verification is kept after the first.
    run_result after = scan(dir, sim, {"--history", locked}, calfile);
    // Entry 1 was kept before the lock, and the locked run kept nothing, so the next one is 2.
    EXPECT_EQ(entry_named(after.out), 2) << after.err;
}

TEST(HistoryCommands, TheDefaultDatabaseAndItsDirectoryAreTheOwnersOnlyWhateverTheUmask) {
    testsupport::temp_dir dir;
    testsupport::simulator_program sim({});
    const std::string calfile = calibration_file(dir, sim);
    // A umask of 0 is inherited by the child, which would leave new files open to everyone unless
    // the program sets their modes itself; the old umask comes back right after the run.
    mode_t before = umask(0);
    run_result r = scan(dir, sim, {}, calfile, "1");
    umask(before);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entry_named(r.out), 1) << r.out;
    const std::string data = dir.file("data"), db = data + "/kestrel/history.sqlite";
    // The data directory is made by the program here, so it and its kestrel directory must be
    // 0700, and the database and head file 0600.
    EXPECT_EQ(mode_of(data), "0700");
    EXPECT_EQ(mode_of(data + "/kestrel"), "0700");
    EXPECT_EQ(mode_of(db), "0600");
    EXPECT_EQ(mode_of(db + ".head"), "0600");
    // The WAL and shared-memory files may be gone once the run ends; they are only checked where
    // they exist.
    for (const char *side : {"-wal", "-shm"}) {
        if (testsupport::file_exists(db + side)) {
            EXPECT_EQ(mode_of(db + side), "0600") << side;
        }
    }
    // kestrel history reads the same default.
    run_result listed = run_kestrel(dir, {"history", "--json", "-"});
    EXPECT_EQ(ids_listed(listed), std::vector<long long>{1}) << listed.err;
}

TEST(HistoryCommands, WhereVerificationsAreKeptComesFromTheOptionsOrTheSettingsFile) {
    testsupport::temp_dir dir;
    testsupport::simulator_program sim({});
    const std::string calfile = calibration_file(dir, sim), settings = dir.file("settings.ini"),
                      named = dir.file("qa/kept.sqlite"), fallback = dir.file("data/kestrel/history.sqlite");
    // The count of entries listed from a given database, read through the history command itself.
    auto entries_in = [&](const std::string &path) {
        return ids_listed(run_kestrel(dir, {"history", "--history", path, "--json", "-"})).size();
    };
    // The settings name a database under qa, which does not exist yet; the scan keeps its entry
    // there and makes no default database.
    testsupport::write_file(settings, "[history]\ndatabase = " + named + "\n");
    EXPECT_EQ(scan(dir, sim, {"--settings", settings}, calfile, "1").status, 0);
    EXPECT_EQ(entries_in(named), 1u);
    EXPECT_FALSE(testsupport::file_exists(fallback));
    // The history command reads the settings file's database as well.
    EXPECT_EQ(ids_listed(run_kestrel(dir, {"history", "--settings", settings, "--json", "-"})).size(), 1u);

    testsupport::write_file(settings, "[history]\nkeep = no\nshift = late\n");
    run_result off = scan(dir, sim, {"--settings", settings}, calfile, "1");
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_NE(off.err.find(settings + " line 3: unknown key 'shift' in [history]"), std::string::npos)
        << off.err;
    EXPECT_FALSE(testsupport::file_exists(fallback));
    // The command line over the file.
    EXPECT_EQ(scan(dir, sim, {"--settings", settings, "--history", named}, calfile, "1").status, 0);
    EXPECT_EQ(entries_in(named), 2u);
    testsupport::write_file(settings, "");
    EXPECT_EQ(scan(dir, sim, {"--settings", settings, "--no-history"}, calfile, "1").status, 0);
    EXPECT_FALSE(testsupport::file_exists(fallback));

    // Bad use: both options, a relative path in the file, a keep that is
    // neither yes nor no.
    EXPECT_EQ(scan(dir, sim, {"--history", named, "--no-history"}, calfile, "1").status, 2);
    testsupport::write_file(settings, "[history]\ndatabase = kept.sqlite\n");
    run_result relative = scan(dir, sim, {"--settings", settings}, calfile, "1");
    EXPECT_EQ(relative.status, 2);
    EXPECT_NE(relative.err.find(settings + " line 2: database is not an absolute path"), std::string::npos)
        << relative.err;
    testsupport::write_file(settings, "[history]\nkeep = sometimes\n");
    EXPECT_EQ(scan(dir, sim, {"--settings", settings}, calfile, "1").status, 2);
    // Named still holds two entries: none of the rejected runs kept one.
    EXPECT_EQ(entries_in(named), 2u);
}

TEST(HistoryCommands, FourProgramsRecordingAtOnceKeepEveryVerification) {
    testsupport::temp_dir dir;
    const std::string db = dir.file("history.sqlite");
    constexpr int programs = 4, runs = 10;
    std::vector<std::unique_ptr<testsupport::simulator_program>> sims;
    std::vector<std::unique_ptr<testsupport::background_program>> loops;
    for (int p = 0; p < programs; p++) {
        // Each program gets its own simulator and device, so the four runs never share a reader.
        sims.push_back(std::make_unique<testsupport::simulator_program>(std::vector<std::string>{}));
        ASSERT_FALSE(sims.back()->path.empty());
    }
    // All four loops use the one calibration file, made against the first simulator.
    const std::string calfile = calibration_file(dir, *sims[0]);
    // Each program's runs one after the other, the programs at once; each
    // prints "kept N" for the entry its run names.
    for (int p = 0; p < programs; p++) {
        // pipefail makes a failing kestrel fail the pipe through sed, and "|| exit 1" then ends
        // the loop. sed turns each history line into "kept N", and "done" follows the tenth run.
        std::string script =
            "set -o pipefail; for run in $(seq " + std::to_string(runs) + "); do " + testsupport::bin_dir() +
            "/kestrel scan -q --getscan --grade --count 1 --device " + sims[p]->device() + " --calfile " +
            calfile + " --history " + db + " --job P" + std::to_string(p) +
            " | sed -n 's/^  History entry      \\([0-9]*\\) .*/kept \\1/p' || exit 1; done; "
            "echo done";
        loops.push_back(std::make_unique<testsupport::background_program>(
            std::vector<std::string>{"/bin/bash", "-c", script}, environment(dir)));
    }
    std::set<long long> said;
    for (int p = 0; p < programs; p++) {
        for (int k = 0; k <= runs; k++) {
            // The lines of program p are read in turn, each waited for up to 120; line number
            // runs, 10 here, must be "done".
            std::string line = loops[p]->output_line((size_t)k, 120);
            if (k == runs) {
                EXPECT_EQ(line, "done") << "program " << p;
                break;
            }
            ASSERT_EQ(line.rfind("kept ", 0), 0u) << "program " << p << " run " << k << ": " << line;
            // Each id may be named by only one run: insert returns false for an id seen before.
            EXPECT_TRUE(said.insert(std::stoll(line.substr(5))).second) << line;
        }
        EXPECT_EQ(loops[p]->wait(30), 0) << "program " << p;
    }
    EXPECT_EQ(said.size(), (size_t)(programs * runs));
    EXPECT_EQ(*said.begin(), 1);
    // Forty distinct ids, the least 1 and the greatest 40, means every id from 1 to 40 was named
    // exactly once.
    EXPECT_EQ(*said.rbegin(), programs * runs);
    run_result listed = run_kestrel(dir, {"history", "--history", db, "--json", "-"});
    EXPECT_EQ(ids_listed(listed).size(), (size_t)(programs * runs)) << listed.err;
    // Each program's job filter must find the ten runs that program made.
    for (int p = 0; p < programs; p++)
        EXPECT_EQ(ids_listed(run_kestrel(dir, {"history", "--history", db, "--job", "P" + std::to_string(p),
                                               "--json", "-"}))
                      .size(),
                  (size_t)runs)
            << "program " << p;
    run_result chain = run_kestrel(dir, {"history", "verify", "--history", db});
    EXPECT_EQ(chain.status, 0) << chain.out << chain.err;
}

TEST(HistoryCommands, GradeKeepsEachSymbolWithItsFileAndItsContentHash) {
    // Skipped without zint to draw the symbol and sha256sum to hash the file.
    REQUIRE_PEERS("zint", "sha256sum");
    testsupport::temp_dir dir;
    const std::string db = dir.file("history.sqlite"), png = dir.file("ean.png");
    run_result drawn = testsupport::run_program(
        {"/usr/bin/zint", "-b", "EANX", "-d", "501234567890", "--quietzones", "--scale", "2", "-o", png});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    run_result graded = run_kestrel(dir, {"grade", png, "--dpi", "300", "--light", "660", "--lot", "L-7",
                                          "--history", db, "--json", dir.file("g.json")});
    ASSERT_EQ(graded.status, 0) << graded.err;
    std::string hash;
    // anywhere is set because the grade's output need not end with the history line.
    ASSERT_EQ(entry_named(graded.out, &hash, true), 1) << graded.out;
    json doc = json::parse(testsupport::read_file(dir.file("g.json")));
    // The grade's JSON holds the history under the first symbol of the first file, not at its top
    // level.
    const json &symbol = doc["files"][0]["symbols"][0];
    EXPECT_EQ(symbol["history"]["entry"], 1);
    EXPECT_EQ(symbol["history"]["hash"], hash);

    // What the store holds: the file by name and content hash (as
    // sha256sum computes it), each line's reflectance profile, no reader.
    const std::string digest = sha256sum(png);
    history::entry e = stored_entry(db, 1);
    EXPECT_EQ(e.command, "grade");
    EXPECT_EQ(e.source, history::source_t::files);
    EXPECT_FALSE(e.reader.has_value());
    EXPECT_EQ(e.lot, "L-7");
    // Ten reflectance profiles were taken from the image, each naming the PNG by path and content
    // hash.
    ASSERT_EQ(e.scans.size(), 10u);
    for (const auto &s : e.scans) {
        EXPECT_EQ(s.kind, history::profile_t::reflectance);
        EXPECT_EQ(s.origin, png);
        EXPECT_EQ(s.origin_sha256, digest);
        EXPECT_FALSE(s.reflectance.empty());
    }
    ASSERT_EQ(e.symbols.size(), 1u);
    // The 12 digits drawn are kept with the check digit 0 after them and the identifier before.
    EXPECT_EQ(e.symbols[0].identifier + e.symbols[0].data, "]E05012345678900");

    // Its record is the run's; graded again, nothing changes; its text is
    // a reader run's only.
    run_result shown = run_kestrel(dir, {"history", "show", "1", "--history", db, "--json", "-"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(json_of(shown)["record"], symbol["record"]);
    // Grading the stored profiles again must find no change; the line before is not compared.
    run_result again = run_kestrel(dir, {"history", "regrade", "1", "--history", db});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out.substr(again.out.find('\n') + 1), "no change\n") << again.out;
    run_result text = run_kestrel(dir, {"history", "show", "1", "--history", db});
    // A grade entry has no text of its own to show: exit 1, naming the command that recorded it.
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.err.find("was recorded by kestrel grade"), std::string::npos) << text.err;
}

// A file is read once: the entry's origin hash is that of the very bytes
// graded, in every format and for a profile file, and a FIFO fed by
// another process, a pipe on standard input (/dev/stdin) and bash's
// process substitution grade as the regular file does.
TEST(HistoryCommands, GradeKeepsTheHashOfTheBytesItGradedFromFilesAndPipesAlike) {
    // Skipped without zint, Pillow for Python 3, or sha256sum.
    REQUIRE_PEERS("zint", "python3-pil", "sha256sum");
    testsupport::temp_dir dir;
    const std::string png = dir.file("ean.png");
    run_result drawn = testsupport::run_program(
        {"/usr/bin/zint", "-b", "EANX", "-d", "501234567890", "--quietzones", "--scale", "2", "-o", png});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    // Pillow writes the other formats; the grade of the PNG writes its
    // lowest line as a scan CSV, a profile file.
    run_result written = testsupport::run_program(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('L')\n"
         "for name in ('ean.jpg', 'ean.tif', 'ean.bmp', 'ean.pgm'):\n"
         "    im.save(sys.argv[2] + '/' + name, dpi=(300, 300))\n",
         png, dir.path()});
    ASSERT_EQ(written.status, 0) << written.err;
    // The PNG's grade with --csv writes ean.csv, which is graded below as a profile file; that run
    // keeps no history.
    ASSERT_EQ(
        run_kestrel(dir, {"grade", "-q", "--no-history", png, "--dpi", "300", "--csv", dir.file("ean.csv")})
            .status,
        0);

    enum class given { file, fifo, stdin_pipe, substitution };
    struct row {
        const char *file;
        given how;
        size_t scans;
    };
    // Each file given through a FIFO, a pipe or a substitution is also given by its name in an
    // earlier row, so its entry is already in as_files for comparison.
    const row rows[] = {
        {"ean.png", given::file, 10},         {"ean.jpg", given::file, 10},
        {"ean.tif", given::file, 10},         {"ean.bmp", given::file, 10},
        {"ean.pgm", given::file, 10},         {"ean.csv", given::file, 1},
        {"ean.png", given::fifo, 10},         {"ean.tif", given::fifo, 10},
        {"ean.csv", given::fifo, 1},          {"ean.jpg", given::stdin_pipe, 10},
        {"ean.csv", given::stdin_pipe, 1},    {"ean.pgm", given::substitution, 10},
        {"ean.bmp", given::substitution, 10},
    };
    std::map<std::string, history::entry> as_files; // each file's entry when given by its name
    for (size_t k = 0; k < std::size(rows); k++) {
        SCOPED_TRACE("row " + std::to_string(k) + " " + rows[k].file);
        // Each row keeps its entry in its own database, so every run's entry is 1.
        const std::string file = dir.file(rows[k].file), db = dir.file("h" + std::to_string(k) + ".sqlite");
        const std::string kestrel = testsupport::bin_dir() + "/kestrel";
        std::vector<std::string> options = {"--dpi", "300", "--light", "660", "--history", db};
        std::vector<std::string> argv;
        std::string input, origin = file;
        switch (rows[k].how) {
        case given::file: argv = {kestrel, "grade", file}; break;
        case given::fifo:
            origin = dir.file("fifo" + std::to_string(k));
            // The FIFO exists before sh starts; cat writes the file into it in the background,
            // while exec replaces sh with kestrel, which reads the FIFO by its path.
            ASSERT_EQ(mkfifo(origin.c_str(), 0600), 0);
            argv = {"/bin/sh", "-c",    "cat \"$1\" > \"$2\" & shift 2; exec \"$@\"",
                    "sh",      file,    origin,
                    kestrel,   "grade", origin};
            break;
        case given::stdin_pipe:
            origin = "/dev/stdin";
            // The file's bytes are given as the program's standard input, and kestrel reads them
            // through /dev/stdin.
            input = testsupport::read_file(file);
            argv = {kestrel, "grade", origin};
            break;
        case given::substitution:
            // bash substitutes a path of its own for <(...), which the test does not know, so the
            // origin is not compared for this row.
            origin = "";
            argv = {"/bin/bash", "-c",   "f=$1; shift; exec \"$@\" <(cat \"$f\")", "bash", file,
                    kestrel,     "grade"};
            break;
        }
        // exec "$@" puts the substitution after every argument, the options included, so the file
        // is the last argument.
        argv.insert(argv.end(), options.begin(), options.end()); // the substitution's path comes after them
        run_result graded = testsupport::run_program(argv, 60, input, environment(dir));
        ASSERT_EQ(graded.status, 0) << graded.out << graded.err;
        ASSERT_EQ(entry_named(graded.out, nullptr, true), 1) << graded.out;

        const std::string digest = sha256sum(file);
        history::entry e = stored_entry(db, 1);
        // An image gives ten scans and a profile CSV one.
        ASSERT_EQ(e.scans.size(), rows[k].scans);
        for (const auto &s : e.scans) {
            // Whatever way the bytes came, their hash must be that of the file they came from.
            EXPECT_EQ(s.origin_sha256, digest);
            if (!origin.empty()) {
                EXPECT_EQ(s.origin, origin);
            }
        }
        ASSERT_EQ(e.symbols.size(), 1u);
        EXPECT_EQ(e.symbols[0].identifier + e.symbols[0].data, "]E05012345678900");
        if (rows[k].how == given::file) {
            as_files[rows[k].file] = e;
            continue;
        }
        // Through a pipe, the same grades of the same profiles as from the file.
        ASSERT_EQ(as_files.count(rows[k].file), 1u);
        const history::entry &f = as_files[rows[k].file];
        // The same grade, the same notation and the same reflectance of each line as when the file
        // was given by its name.
        EXPECT_EQ(e.symbols[0].grade, f.symbols[0].grade);
        EXPECT_EQ(e.symbols[0].notation, f.symbols[0].notation);
        for (size_t line = 0; line < e.scans.size(); line++)
            EXPECT_EQ(e.scans[line].reflectance, f.scans[line].reflectance) << "scan " << line;
    }
}

TEST(HistoryCommands, FourGradeProgramsRecordingAHundredVerificationsEachKeepAllFourHundred) {
    testsupport::temp_dir dir;
    const std::string db = dir.file("history.sqlite");
    constexpr int programs = 4, files = 100;
    std::vector<std::string> names = code39_profile_files(dir, files);
    std::vector<std::unique_ptr<testsupport::background_program>> runs;
    // The four programs run at once, each grading the same hundred profile files into one database
    // under its own job.
    for (int p = 0; p < programs; p++) {
        // Its text goes to a file: nothing reads the programs' pipes meanwhile.
        std::string command = testsupport::bin_dir() + "/kestrel grade -q --jobs 1 --history " + db +
                              " --job P" + std::to_string(p);
        // Every profile file is named on one command line, so each program makes its hundred
        // entries in one run.
        for (const auto &n : names)
            command += " " + n;
        command += " > " + dir.file("out" + std::to_string(p) + ".txt");
        runs.push_back(std::make_unique<testsupport::background_program>(
            std::vector<std::string>{"/bin/bash", "-c", command}, environment(dir)));
    }
    for (int p = 0; p < programs; p++)
        EXPECT_EQ(runs[p]->wait(240), 0) << "program " << p;
    std::vector<long long> ids = ids_listed(run_kestrel(dir, {"history", "--history", db, "--json", "-"}));
    ASSERT_EQ(ids.size(), (size_t)(programs * files));
    // The 400 ids run from 1 to 400 with no gap, in the order listed.
    for (size_t k = 0; k < ids.size(); k++)
        EXPECT_EQ(ids[k], (long long)k + 1);
    for (int p = 0; p < programs; p++)
        EXPECT_EQ(ids_listed(run_kestrel(dir, {"history", "--history", db, "--job", "P" + std::to_string(p),
                                               "--json", "-"}))
                      .size(),
                  (size_t)files)
            << "program " << p;
    run_result chain = run_kestrel(dir, {"history", "verify", "--history", db});
    EXPECT_EQ(chain.status, 0) << chain.out << chain.err;
    // verify must pass and count all 400 entries.
    EXPECT_NE(chain.out.find("  Entries    400\n"), std::string::npos) << chain.out;
}

TEST(HistoryCommands, AGradeRunWhoseDatabaseIsRemovedMidwayKeepsTheRestInTheNewOneAtItsPath) {
    // A run holds its database open from one file to the next. Removed
    // while the run goes on (a clean-up, a rotation), the database is made
    // anew at its path for the files still to come: no entry goes to the
    // removed file while the run says it is kept.
    testsupport::temp_dir dir;
    const std::string db = dir.file("history.sqlite");
    // 120 files, so that the run still has files left when the database is removed.
    constexpr int files = 120;
    std::vector<std::string> names = code39_profile_files(dir, files);
    std::string command = testsupport::bin_dir() + "/kestrel grade --jobs 1 --history " + db;
    for (const auto &n : names)
        command += " " + n;
    command += " > " + dir.file("out.txt");
    // The output goes to a file, so the history lines can be read after the run ends.
    testsupport::background_program run({"/bin/bash", "-c", command}, environment(dir));
    // Once the head file names the first entry, the database goes.
    bool removed = false;
    // It polls about every millisecond, at most 20000 times, while wait(0) says the run has not
    // ended.
    for (int k = 0; k < 20000 && !removed && run.wait(0) < 0; k++) {
        std::string head = testsupport::file_exists(db + ".head") ? testsupport::read_file(db + ".head") : "";
        // A head file beginning with '0' names no entry yet, so the removal waits for one that
        // names an entry.
        if (!head.empty() && head[0] != '0') {
            // The database, its WAL and shared-memory files, and its head file all go together.
            for (const char *part : {"", "-wal", "-shm", ".head"})
                unlink((db + part).c_str());
            removed = true;
        } else {
            usleep(1000);
        }
    }
    // A run that ended before any entry showed would leave nothing to check.
    ASSERT_TRUE(removed) << "the run ended before its first entry could be seen";
    ASSERT_EQ(run.wait(240), 0);

    // Every file's entry is named as kept. The database at the path holds
    // the last ones named, those kept after the removal, each with the
    // hash the run gave it. (Their ids need not start again at 1, and
    // verify may find the head file naming a removed entry: the head file
    // can outlive the database by a moment while it is removed, and an id
    // it names is never given again.)
    std::string out = testsupport::read_file(dir.file("out.txt"));
    std::vector<std::pair<long long, std::string>> named;
    // Every history line in the output is collected, not only the last, so there must be one per
    // file.
    static const std::regex line("  History entry      ([0-9]+) ([0-9a-f]{64})\n");
    for (auto m = std::sregex_iterator(out.begin(), out.end(), line); m != std::sregex_iterator(); ++m)
        named.emplace_back(std::stoll((*m)[1]), (*m)[2]);
    ASSERT_EQ(named.size(), (size_t)files) << out;
    history::error err;
    auto kept = history::database::open(db, history::database::access::read, err);
    ASSERT_TRUE(kept) << "no database at the path after the removal: " << err.message;
    std::vector<history::entry_summary> entries;
    // An empty filter lists every entry in the new database, in the order of their ids.
    ASSERT_TRUE(kept->list({}, entries, err)) << err.message;
    ASSERT_GE(entries.size(), 1u) << "no entry was kept after the removal";
    // At least one entry in the new database, and fewer than the files graded: some went to the
    // removed one.
    ASSERT_LT(entries.size(), named.size()) << "the removal took no entry";
    // The new database must hold the last entries named. With 45 kept out of 120, first is 75, and
    // entry k must match the id and hash of named[75 + k].
    size_t first = named.size() - entries.size();
    for (size_t k = 0; k < entries.size(); k++) {
        EXPECT_EQ(entries[k].id, named[first + k].first) << "entry " << k;
        EXPECT_EQ(entries[k].hash, named[first + k].second) << "entry " << k;
    }
}
