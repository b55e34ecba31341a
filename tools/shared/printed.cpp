#include "printed.h"

#include <cstdarg>
#include <cstdio>

namespace tools {

std::string printed(const char *format, ...) {
    char small[128];
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (n < 0) {
        va_end(again);
        return out;
    }
    if ((size_t)n < sizeof small) {
        out.assign(small, (size_t)n);
    } else {
        out.resize((size_t)n + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize((size_t)n);
    }
    va_end(again);
    return out;
}

} // namespace tools
