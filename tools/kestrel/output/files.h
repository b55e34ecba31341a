// Files of the host program: default locations, directories, and the
// output files of a command (checked before any work, "-" for standard
// output). Scans saved as CSV are read by the shared loader (profile_file.h).
#pragma once

#include <string>
#include <vector>

namespace host {

// $XDG_CONFIG_HOME/kestrel/NAME when that variable holds an absolute path,
// otherwise $HOME/.config/kestrel/NAME.
std::string config_file(const std::string &name);
// Creates a directory and its missing parents; false with the system's
// reason when it does not exist as a directory afterwards.
bool make_dirs(const std::string &dir, std::string &error);
// Everything before the last "/", or "." when there is none.
std::string dir_of(const std::string &path);

// An output a command writes: the option that named it and its path.
struct output_file {
    std::string option; // e.g. "csv"
    std::string path;   // "-" is standard output
    bool to_stdout() const { return path == "-"; }
};

// Checks outputs before any work: each file's directory exists and may be
// written, a file already there is a file that may be written, and at most
// one output is standard output. False with a reason naming the option.
bool check_outputs(const std::vector<output_file> &outputs, std::string &error);

// Writes the whole content and closes the file; false with the system's
// reason ("write error on PATH: No space left on device"). "-" writes to
// standard output, whose failure is then told as stdout_failure tells it.
bool write_output(const output_file &out, const std::string &content, std::string &error);

} // namespace host
