// Where the host program's lines go: data to standard output, everything
// else to standard error.
#include "output/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "help_text.h"

namespace host {

namespace {
std::string command_name;
bool quiet_mode = false;
bool verbose_mode = false;
bool stdout_reserved = false;
std::string last_error_message;
int stdout_errno = 0;       // the first failure on standard output
bool stdout_failed = false; // ... and whether it has been told

void note_stdout_failure() {
    if (!stdout_failed)
        stdout_errno = errno ? errno : EIO;
    stdout_failed = true;
}

// The progress bar at the bottom of the terminal, and whether it is drawn.
std::string bar_line;
bool bar_drawn = false;

void erase_bar() {
    if (bar_drawn)
        fputs("\r\033[K", stderr);
    bar_drawn = false;
}

void draw_bar() {
    if (bar_line.empty() || quiet_mode || !isatty(2))
        return;
    fprintf(stderr, "\r\033[K%s", bar_line.c_str());
    fflush(stderr);
    bar_drawn = true;
}

void to_stderr(const std::string &line) {
    fflush(stdout); // keeps data and diagnostics in order on one terminal
    erase_bar();
    fprintf(stderr, "%s\n", line.c_str());
    draw_bar();
}
} // namespace

const exit_status_row exit_status_table[7] = {
    {"0", "done; a graded symbol meets every requirement given (or none was given); interpret: a plug-in "
          "accepts the symbol"},
    {"1", "could not grade or could not write: the operation failed (no reader, a scan that did not "
          "arrive, a file to grade that could not be read or holds no symbol, a file or standard output that "
          "could not be written...)"},
    {"2", "bad use: an unknown command or option, a bad value, an output that cannot be written"},
    {"3", "interpret: no plug-in claims the symbol"},
    {"4", "graded, does not meet a requirement (--min-grade, --application); interpret: a plug-in rejects "
          "the symbol and none accepts it"},
    {"5", "graded, meets every requirement that could be checked, but one or more could not be (X "
          "without a scale, light or aperture not known, uncalibrated, fewer than 10 scans)"},
    {"128+N", "ended by signal N (130 for Ctrl-C), with the reader stopped and its line restored; grade: "
              "the files graded until then are kept"},
};
static_assert(status_done == 0 && status_failed == 1 && status_bad_use == 2 && status_unclaimed == 3 &&
                  status_not_met == 4 && status_not_checked == 5 && status_signal_base == 128,
              "the table's numbers");

std::string exit_status_help() {
    std::string text = "Exit status:\n";
    for (const auto &row : exit_status_table)
        text += tools::help_entry(std::string("  ") + row.status, row.meaning, 10);
    return text;
}

void set_command(const std::string &name) { command_name = name; }

void set_verbosity(bool quiet, bool verbose) {
    quiet_mode = quiet;
    verbose_mode = verbose;
}

bool quiet() { return quiet_mode; }

void status_text(const std::string &line) {
    if (!quiet_mode)
        to_stderr(line);
}

void progress(const std::string &line) { status_text(line); }

void progress_bar(const std::string &line) {
    if (line == bar_line && bar_drawn)
        return;
    erase_bar();
    bar_line = line;
    draw_bar();
}

void detail(const std::string &line) {
    if (verbose_mode)
        to_stderr(line);
}

void prompt(const std::string &line) { to_stderr(line); }

std::string error_prefix() { return command_name.empty() ? "kestrel: " : "kestrel " + command_name + ": "; }

void warn(const std::string &message) {
    if (!quiet_mode)
        to_stderr(error_prefix() + "warning: " + message);
}

int fail(const std::string &message, int status) {
    last_error_message = message;
    to_stderr(error_prefix() + message);
    return status;
}

int fail_after(const std::string &message, int status) {
    // A verdict is no failure of the operation: a run that could not write
    // its record ends as having failed, whatever the verdict.
    if (status == status_done || status == status_not_met || status == status_not_checked)
        return fail(message);
    to_stderr(error_prefix() + message);
    return status;
}

const std::string &last_error() { return last_error_message; }

int usage_error(const std::string &message) {
    return fail(message + " (see kestrel " + (command_name.empty() ? "" : command_name + " ") + "--help)",
                status_bad_use);
}

void write_data(const std::string &text) {
    if (!stdout_reserved)
        put_stdout(text);
}

void reserve_stdout() { stdout_reserved = true; }

bool put_stdout(const std::string &text) {
    // Data on the terminal that shows the progress bar goes above it.
    bool bar_in_the_way = bar_drawn && isatty(1);
    if (bar_in_the_way)
        erase_bar();
    errno = 0;
    // Flushed at once: a scan's line shows as it arrives, also through a pipe.
    bool written = fwrite(text.data(), 1, text.size(), stdout) == text.size() && fflush(stdout) == 0;
    if (!written)
        note_stdout_failure();
    if (bar_in_the_way)
        draw_bar();
    return written;
}

std::string stdout_failure(bool close) {
    errno = 0;
    if (fflush(stdout) != 0 || ferror(stdout))
        note_stdout_failure();
    errno = 0;
    if (close && fclose(stdout) != 0)
        note_stdout_failure();
    if (!stdout_failed || stdout_errno == 0)
        return "";
    std::string text = std::string("write error on standard output: ") + strerror(stdout_errno);
    stdout_errno = 0; // told; stdout_failed stays, so a later failure is not told again
    return text;
}

} // namespace host
