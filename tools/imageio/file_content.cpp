// Reading a file whole with read(2): its size, when it has one, sizes the
// buffer; a pipe is read in blocks until it ends.
#include "file_content.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imageio {

namespace {

struct descriptor {
    int fd;
    ~descriptor() {
        if (fd >= 0)
            close(fd);
    }
};

constexpr size_t block_bytes = 64 * 1024;

} // namespace

bool read_content(const std::string &path, std::string &content, std::string &error, size_t most) {
    content.clear();
    descriptor d{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (d.fd < 0) {
        error =
            path + ": " + (errno == ENOENT ? std::string("missing (no such file)") : std::strerror(errno));
        return false;
    }
    struct stat st;
    size_t expected = fstat(d.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? (size_t)st.st_size : 0;
    // A byte more than the size, so that a file that has not grown ends
    // without the buffer growing.
    content.resize(std::min(expected, most) + 1);
    size_t have = 0;
    for (;;) {
        if (have == content.size()) {
            if (content.size() > most) {
                content.clear();
                error = path + ": too large (at most " + std::to_string(most >> 20) + " MiB are read)";
                return false;
            }
            content.resize(std::min(content.size() + std::max(block_bytes, content.size()), most + 1));
        }
        ssize_t n = read(d.fd, &content[have], content.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int why = errno;
            content.clear();
            error = path + ": cannot be read (" + std::strerror(why) + ")";
            return false;
        }
        if (n == 0)
            break;
        have += (size_t)n;
    }
    content.resize(have);
    return true;
}

} // namespace imageio
