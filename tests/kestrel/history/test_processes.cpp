// The store used by real processes (history_driver): four programs
// appending at once, programs killed with SIGKILL at random moments while
// appending, and databases that a program may not write, that another
// program holds locked, or that are damaged, each failing with its reason.
#include <csignal>
#include <map>
#include <memory>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "history_test.h"

using history_test::query;
using history_test::scratch;
using testsupport::background_program;
using testsupport::run_program;
using testsupport::run_result;

namespace {

std::string driver() { return testsupport::bin_dir() + "/history_driver"; }

bool starts_with(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

// The entry id of a driver's "recorded ID HASH" line; 0 for another line.
long long recorded_id(const std::string &line) {
    size_t space = line.find(' ', 9);
    return starts_with(line, "recorded ") && space != std::string::npos && line.size() == space + 65
               ? std::atoll(line.c_str() + 9)
               : 0;
}

// A user whom file modes stop: as root, the drivers run as "nobody" and the
// directories they use are theirs; otherwise the drivers run as this user.
struct other_user {
    bool root = getuid() == 0;
    std::vector<std::string> option() const {
        return root ? std::vector<std::string>{"--user", "nobody"} : std::vector<std::string>{};
    }
    // A directory of that user's, `mode`.
    void own(const std::string &dir, mode_t mode) const {
        ASSERT_EQ(mkdir(dir.c_str(), mode), 0) << dir;
        ASSERT_EQ(chmod(dir.c_str(), mode), 0) << dir;
        if (root) {
            const struct passwd *pw = getpwnam("nobody");
            ASSERT_TRUE(pw) << "no user nobody";
            ASSERT_EQ(chown(dir.c_str(), pw->pw_uid, pw->pw_gid), 0) << dir;
        }
    }
};

// The driver with the arguments, and the options that make it another user.
run_result run_driver(std::vector<std::string> args, const std::vector<std::string> &as = {}) {
    std::vector<std::string> argv = {driver()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), as.begin(), as.end());
    return run_program(argv, 60);
}

// The sanitizer build kills fewer appenders: its driver starts several
// times slower.
#ifndef HISTORY_KILLS
#define HISTORY_KILLS 200
#endif
#ifndef HISTORY_CREATE_ROUNDS
#define HISTORY_CREATE_ROUNDS 10
#endif

} // namespace

TEST(HistoryProcesses, FourAppendersAtOnceKeepEveryEntry) {
    scratch s;
    std::vector<std::unique_ptr<background_program>> programs;
    for (int p = 1; p <= 4; p++)
        programs.push_back(std::make_unique<background_program>(
            std::vector<std::string>{driver(), "append", s.path, "--count", "100", "--scans", "10", "--tag",
                                     "P" + std::to_string(p)}));
    std::map<long long, std::string> said; // id -> tag, from the programs' lines
    for (int p = 1; p <= 4; p++) {
        std::string tag = "P" + std::to_string(p);
        for (size_t n = 0; n < 100; n++) {
            std::string line = programs[p - 1]->output_line(n, 120);
            long long id = recorded_id(line);
            ASSERT_GT(id, 0) << tag << " line " << n << ": '" << line << "'";
            EXPECT_TRUE(said.emplace(id, tag).second) << "entry " << id << " given twice";
        }
        EXPECT_EQ(programs[p - 1]->wait(120), 0) << tag;
    }
    std::vector<history::entry_summary> list;
    history::error err;
    ASSERT_TRUE(s.open_read().list({}, list, err)) << err.message;
    ASSERT_EQ(list.size(), 400u);
    std::map<std::string, int> next; // each program's entries in its own order
    for (size_t k = 0; k < list.size(); k++) {
        const history::entry_summary &e = list[k];
        EXPECT_EQ(e.id, (long long)k + 1);
        EXPECT_EQ(said[e.id], e.job) << "entry " << e.id;
        ASSERT_EQ(e.symbols.size(), 1u);
        EXPECT_EQ(e.symbols[0].data, e.job + "-" + std::to_string(++next[e.job])) << "entry " << e.id;
    }
    EXPECT_EQ(next, (std::map<std::string, int>{{"P1", 100}, {"P2", 100}, {"P3", 100}, {"P4", 100}}));
    EXPECT_EQ(query(s.path, "SELECT count(*) FROM scans"), std::vector<std::string>{"4000"});
    history::chain_report report = s.verify();
    EXPECT_TRUE(report.intact) << report.problem;
    EXPECT_EQ(report.entries, 400);
    EXPECT_EQ(report.head_id, 400);
}

// Programs that open a database no one has made yet, all at once: each
// one's switch of the new file to write-ahead logging meets the others'
// and must wait its turn, not fail as "locked".
TEST(HistoryProcesses, ProgramsCreatingOneDatabaseTogetherEachRecordTheirEntry) {
    constexpr int rounds = HISTORY_CREATE_ROUNDS, programs = 8;
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        scratch s;
        std::vector<std::unique_ptr<background_program>> started;
        for (int p = 0; p < programs; p++)
            started.push_back(std::make_unique<background_program>(
                std::vector<std::string>{driver(), "append", s.path, "--count", "1", "--scans", "1", "--tag",
                                         "C" + std::to_string(p)}));
        for (int p = 0; p < programs; p++) {
            std::string line = started[(size_t)p]->first_line(60);
            EXPECT_GT(recorded_id(line), 0) << "program " << p << ": '" << line << "'";
            EXPECT_EQ(started[(size_t)p]->wait(60), 0) << "program " << p;
        }
        EXPECT_EQ(query(s.path, "SELECT count(*) FROM entries"),
                  std::vector<std::string>{std::to_string(programs)});
    }
}

TEST(HistoryProcesses, AppendersKilledAtRandomMomentsLeaveAConsistentDatabase) {
    scratch s;
    std::mt19937 random(20240501);
    // Most kills come while entries are being recorded: once the program
    // has recorded its first entry, within about three entries' time. Every
    // tenth comes at any moment from its start, the database's creation
    // and its schema's step included.
    std::uniform_int_distribution<int> while_recording_us(0, 8000), from_start_us(0, 20000);
    long long in_db = 0;                         // entries after the last kill
    int kills_after_commit = 0, head_behind = 0; // what the kills hit
    for (int kill = 0; kill < HISTORY_KILLS; kill++) {
        SCOPED_TRACE("kill " + std::to_string(kill + 1));
        background_program p({driver(), "append", s.path, "--count", "1000000", "--scans", "2", "--tag", "K",
                              "--first", std::to_string(in_db + 1)});
        if (kill % 10 == 9) {
            usleep((useconds_t)from_start_us(random));
        } else {
            ASSERT_NE(p.first_line(30), "");
            usleep((useconds_t)while_recording_us(random));
        }
        p.signal(SIGKILL);
        ASSERT_EQ(p.wait(30), 128 + SIGKILL);
        // Every entry the program said it recorded is there, in order; one
        // more may be, recorded before its line was written.
        long long said = 0;
        for (std::string line; !(line = p.output_line((size_t)said, 1)).empty(); said++)
            ASSERT_EQ(recorded_id(line), in_db + said + 1) << line;
        // A kill before the schema was written leaves no database, or an
        // empty one, which is a database without entries.
        if (!testsupport::file_exists(s.path)) {
            ASSERT_EQ(said, 0);
            continue;
        }
        if (query(s.path, "SELECT count(*) FROM sqlite_schema WHERE name = 'entries'") !=
            std::vector<std::string>{"1"}) {
            ASSERT_EQ(said, 0);
            ASSERT_EQ(query(s.path, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
            ASSERT_TRUE(s.verify().intact);
            continue;
        }
        long long now = std::atoll(query(s.path, "SELECT count(*) FROM entries").at(0).c_str());
        ASSERT_TRUE(now == in_db + said || now == in_db + said + 1)
            << now << " entries, " << in_db << " before and " << said << " said to be recorded";
        kills_after_commit += now == in_db + said + 1;
        in_db = now;
        ASSERT_EQ(query(s.path, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        // No half-written entry: each has its symbol and its two scans, and
        // no row belongs to an entry that is not there.
        ASSERT_EQ(query(s.path, "SELECT count(*) FROM entries WHERE "
                                "(SELECT count(*) FROM scans WHERE entry = entries.id) != 2 OR "
                                "(SELECT count(*) FROM symbols WHERE entry = entries.id) != 1"),
                  std::vector<std::string>{"0"});
        ASSERT_EQ(query(s.path,
                        "SELECT (SELECT count(*) FROM scans WHERE entry NOT IN (SELECT id FROM entries)) + "
                        "(SELECT count(*) FROM symbols WHERE entry NOT IN (SELECT id FROM entries))"),
                  std::vector<std::string>{"0"});
        history::chain_report report = s.verify();
        ASSERT_TRUE(report.intact) << report.problem;
        ASSERT_EQ(report.entries, in_db);
        head_behind += !report.note.empty();
    }
    RecordProperty("entries", (int)in_db);
    RecordProperty("kills_after_a_commit_before_its_line", kills_after_commit);
    RecordProperty("kills_leaving_the_head_file_behind", head_behind);
    printf("%d kills: %lld entries; %d kills came after a commit and before its line, %d left the head file "
           "behind\n",
           HISTORY_KILLS, in_db, kills_after_commit, head_behind);
}

TEST(HistoryProcesses, DatabasesThatCannotBeUsedGiveTheirReasonAndCanStillBeRead) {
    other_user user;
    testsupport::temp_dir top;
    chmod(top.path().c_str(), 0755);

    // A database the user may read but not write.
    const std::string ro_dir = top.file("read-only"), ro = ro_dir + "/history.sqlite";
    user.own(ro_dir, 0700);
    run_result r = run_driver({"append", ro, "--count", "2", "--scans", "1"}, user.option());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(chmod(ro.c_str(), 0400), 0);
    r = run_driver({"append", ro, "--scans", "1", "--first", "3"}, user.option());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(starts_with(r.err, "failure read-only: history database " + ro + " is read-only")) << r.err;
    r = run_driver({"verify", ro}, user.option());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "intact 2\n");

    // A directory where the user may not create the database.
    const std::string closed_dir = top.file("closed"), closed = closed_dir + "/history.sqlite";
    user.own(closed_dir, 0555);
    r = run_driver({"append", closed, "--scans", "1"}, user.option());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(starts_with(r.err, "failure permission: cannot create the history database " + closed +
                                       ": Permission denied"))
        << r.err;

    // A database another program holds locked for writing.
    scratch locked;
    locked.append_entries("L", 1);
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(locked.path.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    r = run_driver({"append", locked.path, "--scans", "1", "--busy-ms", "300", "--first", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(starts_with(r.err, "failure locked: history database " + locked.path +
                                       " is locked by another program (waited 300 ms)"))
        << r.err;
    r = run_driver({"verify", locked.path}); // readers do not wait for a writer
    EXPECT_EQ(r.out, "intact 1\n") << r.err;
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    r = run_driver({"append", locked.path, "--scans", "1", "--busy-ms", "300", "--first", "2"});
    EXPECT_EQ(r.status, 0) << r.err;

    // A file that is no database.
    const std::string garbage = top.file("garbage.sqlite");
    testsupport::write_file(garbage, std::string(4096, 'x'));
    for (const char *command : {"append", "verify"}) {
        r = run_driver({command, garbage});
        EXPECT_EQ(r.status, command[0] == 'a' ? 1 : 2) << command;
        EXPECT_TRUE(starts_with(r.err, "failure corrupt: history database " + garbage +
                                           " is damaged or is no database"))
            << command << ": " << r.err;
    }
    EXPECT_EQ(testsupport::read_file(garbage), std::string(4096, 'x'));
}
