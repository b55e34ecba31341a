// Where the host program's lines go. Data (tables, sparklines, records,
// JSON) goes to standard output; the library's status lines, progress,
// warnings, details and errors go to standard error.
#pragma once

#include <string>

namespace host {

// The command whose lines these are ("" before one is known): errors read
// "kestrel COMMAND: ...".
void set_command(const std::string &name);
// --quiet drops status lines, progress and warnings; --verbose adds details.
void set_verbosity(bool quiet, bool verbose);
bool quiet();

// Diagnostics on standard error.
void status_text(const std::string &line); // a status line as it came, unless quiet
void progress(const std::string &line);    // unless quiet
// A progress bar kept on the last line of standard error where that is a
// terminal, unless quiet: each call replaces it, "" takes it away. Other
// lines written meanwhile go above it.
void progress_bar(const std::string &line);
void detail(const std::string &line);  // only when verbose
void warn(const std::string &message); // "kestrel COMMAND: warning: ...", unless quiet
void prompt(const std::string &line);  // what the operator must do now, even when quiet
// The exit statuses of every command (kestrel(1), EXIT STATUS), the same
// for each command that grades.
constexpr int status_done = 0;          // done; graded and meets the requirements (or none was given)
constexpr int status_failed = 1;        // could not grade or could not write: the operation failed
constexpr int status_bad_use = 2;       // bad use, found before any work
constexpr int status_unclaimed = 3;     // interpret: no plug-in claims the symbol
constexpr int status_not_met = 4;       // graded (or judged), does not meet a requirement
constexpr int status_not_checked = 5;   // graded, meets what could be checked, not everything could be
constexpr int status_signal_base = 128; // 128 + N: ended by signal N

// The table of exit statuses as the help shows it, one row a status.
struct exit_status_row {
    const char *status; // "0", "128+N"
    const char *meaning;
};
extern const exit_status_row exit_status_table[7];
// The table as help text.
std::string exit_status_help();

// The error line "kestrel COMMAND: MESSAGE"; returns `status`. The last
// message is kept for the run's JSON document.
int fail(const std::string &message, int status = status_failed);
// A failure found once the command's work is done (an output that could
// not be written): its error line. Success and a verdict (status_not_met,
// status_not_checked) become status_failed; an earlier failure keeps its
// status and its message for the JSON document.
int fail_after(const std::string &message, int status);
const std::string &last_error();
std::string error_prefix();
// Bad use: the error line with a pointer to the command's help; returns
// status_bad_use.
int usage_error(const std::string &message);

// Data on standard output, unless an output file took standard output
// ("-"): then that file is the only thing written there. A write that
// fails is remembered, not reported at once: the command goes on and
// writes its files, and stdout_failure tells it at the end.
void write_data(const std::string &text);
void reserve_stdout();
// Writes and flushes text on standard output; false when that fails.
bool put_stdout(const std::string &text);
// Flushes standard output, and closes it with `close`: "write error on
// standard output: REASON" for the first write, flush or close that
// failed, "" when everything was written. A failure is told once.
std::string stdout_failure(bool close = false);

} // namespace host
