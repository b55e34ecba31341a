// Keeping every verification in the history database: where it is
// (--history PATH, --no-history, or the settings file's [history]
// section), and the one call a command makes with its verification record
// and the scans it graded.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/args.h"
#include "history/history.h"
#include "kestrel/kestrel.h"
#include "record/record.h"

namespace host {

// --history PATH and --no-history.
extern const option_group history_options;

// Whether and where a verification is kept.
struct history_choice {
    bool keep = true;
    std::string path; // "" until taken: the default location
};

// The settings file's [history] section ("database = PATH", "keep = yes"
// or "no"), then the options over it; the path resolved (the default
// location when none is named). False with the reason of the bad use;
// `warnings` as the settings file's other readers give them.
bool take_history_choice(const parsed_args &args, const std::string &settings_path, history_choice &out,
                         std::vector<std::string> &warnings, std::string &error);

// Where a verification came from, beyond what its record says.
struct verification_source {
    const readerinfo_t *reader = nullptr;   // the reader's record; nullptr for files
    std::string port;                       // the reader's device
    std::vector<history::scan_input> scans; // each scan's input as it was graded
};

// The scans of a run from a reader as the history keeps them: the
// samples, the calibration and the engine's options they were graded with,
// for symbol 1.
std::vector<history::scan_input> reader_scans(const std::vector<std::vector<uint8_t>> &samples,
                                              unsigned calmin, unsigned calmax,
                                              const verify_options_t &options);

// The history entry of a verification.
history::entry entry_of(const verification_record &record, const verification_source &source);

// What keeping a verification gave.
struct kept_entry {
    history_mark mark;    // the entry's id and hash; id 0 when not kept
    std::string database; // the database's path; "" with --no-history
    std::string warning;  // why it was not kept, or what went wrong beside it; "" when none
};

// Keeps a command's verifications as entries of the history, unless the
// choice says not to. A database that cannot be opened or written
// (read-only, locked longer than the busy timeout, damaged) keeps nothing:
// the reason is the warning, and the verification goes on as without a
// history. The database is opened at the first verification kept and held
// open for the next ones: a batch of files opens it, and syncs it on
// closing, once rather than once per file. It is opened again after a
// failure, and when its path has come to name another file (moved or
// replaced meanwhile), so that no entry goes to a file no longer found
// there.
class history_keeper {
public:
    explicit history_keeper(history_choice choice) : choice_(std::move(choice)) {}
    kept_entry keep(const verification_record &record, const verification_source &source);

private:
    history_choice choice_;
    std::optional<history::database> db_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// The entry as the run's JSON document names it: "history": {database,
// entry, hash, warning}, or null with --no-history.
json kept_json(const kept_entry &kept);

} // namespace host
