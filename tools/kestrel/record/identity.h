// Who verified, for which job, lot and product: from the command line or
// from the [record] section of the program's settings file.
#pragma once

#include <string>
#include <vector>

#include "commands/args.h"
#include "record/record.h"

namespace host {

// --operator, --job, --lot, --product and --note.
extern const option_group identity_options;

// Longest field taken, in bytes.
constexpr size_t identity_field_max = 200;

// The settings file's [record] section: "operator = A. Smith" lines, the
// other sections left for others. A file that does not exist holds nothing.
// `warnings` get each line that was passed over ("PATH line 4: unknown
// key 'shift' in [record]"); false with the reason when the file exists
// but cannot be read or a value is not one a record takes.
bool read_identity_settings(const std::string &path, identity &out, std::vector<std::string> &warnings,
                            std::string &error);

// The settings file's fields with the options given over them. False with
// the reason of the bad use; warnings as above.
bool take_identity(const parsed_args &args, const std::string &settings_path, identity &out,
                   std::vector<std::string> &warnings, std::string &error);

// The fields under their names ("operator", "job", "lot", "product",
// "note"), in that order.
std::vector<std::pair<const char *, std::string>> identity_fields(const identity &who);

} // namespace host
