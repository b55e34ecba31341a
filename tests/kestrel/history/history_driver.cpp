// A small program over the history store for the tests that need real
// processes: appenders running at once, appenders killed mid-write, a
// database used by another user, and the Python tests' databases.
//
//   history_driver append DB [--count N] [--scans K] [--tag TAG] [--first N] [--files]
//                            [--busy-ms MS] [--user NAME]
//       records N entries (sample_entry.h: TAG-first ... TAG-(first+N-1)),
//       printing "recorded ID HASH" once each is recorded
//   history_driver verify DB [--user NAME]
//       prints "intact ENTRIES" or "broken FIRST_BAD: PROBLEM", and any note
//
// Exit status: 0 done (verify: intact), 1 failure (verify: broken), 2 the
// store failed (verify) or bad use. A failure of the store is printed on
// standard error as "failure KIND: MESSAGE".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "history/history.h"
#include "sample_entry.h"

namespace {

int usage(const char *why) {
    fprintf(stderr, "history_driver: %s\n", why);
    return 2;
}

int store_failure(const history::error &err, int status) {
    fprintf(stderr, "failure %s: %s\n", history::failure_name(err.kind), err.message.c_str());
    return status;
}

// Runs on as another user (for tests run as root, whom no file mode stops).
bool become(const char *name) {
    const struct passwd *pw = getpwnam(name);
    if (!pw)
        return false;
    return getuid() != 0 ||
           (setgroups(0, nullptr) == 0 && setgid(pw->pw_gid) == 0 && setuid(pw->pw_uid) == 0);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        return usage("usage: history_driver append|verify DB [options]");
    const std::string command = argv[1], path = argv[2];
    long long count = 1, scans = 10, first = 1, busy = history::default_busy_timeout_ms;
    std::string tag = "T";
    bool files = false;
    for (int k = 3; k < argc; k++) {
        std::string option = argv[k];
        if (option == "--files") {
            files = true;
            continue;
        }
        if (k + 1 >= argc)
            return usage(("missing value of " + option).c_str());
        const char *v = argv[++k];
        if (option == "--count")
            count = atoll(v);
        else if (option == "--scans")
            scans = atoll(v);
        else if (option == "--first")
            first = atoll(v);
        else if (option == "--tag")
            tag = v;
        else if (option == "--busy-ms")
            busy = atoll(v);
        else if (option == "--user") {
            if (!become(v))
                return usage(("cannot become user " + std::string(v)).c_str());
        } else
            return usage(("unknown option " + option).c_str());
    }

    history::error err;
    if (command == "append") {
        auto db = history::database::open(path, history::database::access::append, err, (int)busy);
        if (!db)
            return store_failure(err, 1);
        for (long long n = first; n < first + count; n++) {
            history::entry e = files ? history_test::files_entry(tag, n, (int)scans)
                                     : history_test::reader_entry(tag, n, (int)scans);
            std::string warning;
            if (!db->append(e, err, warning))
                return store_failure(err, 1);
            if (!warning.empty())
                fprintf(stderr, "warning: %s\n", warning.c_str());
            printf("recorded %lld %s\n", e.id, e.hash.c_str());
            fflush(stdout);
        }
        return 0;
    }
    if (command == "verify") {
        auto db = history::database::open(path, history::database::access::read, err, (int)busy);
        history::chain_report report;
        if (!db || !db->verify(report, err))
            return store_failure(err, 2);
        if (report.intact)
            printf("intact %lld\n", report.entries);
        else
            printf("broken %lld: %s\n", report.first_bad, report.problem.c_str());
        if (!report.note.empty())
            printf("note: %s\n", report.note.c_str());
        return report.intact ? 0 : 1;
    }
    return usage(("unknown command " + command).c_str());
}
