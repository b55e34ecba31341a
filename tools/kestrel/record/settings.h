// The program's settings file: sections of "key = value" lines, each
// section read by the part of the program it belongs to ([record] for who
// verified what, [history] for where verifications are kept; others are
// the library's).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace host {

// Hands each "key = value" line of one section to `take` (key and value
// trimmed), which answers "" when it takes the value, or why it does not
// ("longer than 200 bytes"): that fails the read with "PATH line N: KEY
// WHY". `keys` are the keys the section holds; every other line of the
// section is passed over and named in `warnings` ("PATH line 7: unknown
// key 'shift' in [record]"), and so, with `file_warnings`, is a section
// name without its ']' anywhere in the file (one reader of the file names
// those). A file that does not exist holds nothing.
// False with the reason when the file cannot be read or a value is not
// taken.
bool read_settings_section(
    const std::string &path, const std::string &section, const std::vector<std::string> &keys,
    const std::function<std::string(const std::string &key, const std::string &value)> &take,
    std::vector<std::string> &warnings, std::string &error, bool file_warnings = false);

} // namespace host
