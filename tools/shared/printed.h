// Text formatted as printf formats it, for the programs' outputs.
#pragma once

#include <string>

namespace tools {

// The text snprintf would write for `format` and its arguments, whole
// whatever its length. The compiler checks the arguments against the format.
[[gnu::format(printf, 1, 2)]] std::string printed(const char *format, ...);

} // namespace tools
