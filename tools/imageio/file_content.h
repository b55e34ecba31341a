// A file's whole content, read once: what is decoded from it and what is
// hashed of it are then the same bytes, and a pipe reads as a file does.
#pragma once

#include <cstddef>
#include <string>

namespace imageio {

// The most a file may hold, 1 GiB: twice the largest image the engine
// takes, stored as 16-bit RGBA without compression.
constexpr size_t max_file_bytes = size_t(1) << 30;

// Reads the file at `path` to its end: a regular file, a pipe, a FIFO or
// /dev/stdin. False with the reason, the path in front: "missing (no such
// file)", the system's reason it cannot be opened, "cannot be read (...)",
// or "too large (...)" past `most` bytes (whole MiB).
bool read_content(const std::string &path, std::string &content, std::string &error,
                  size_t most = max_file_bytes);

} // namespace imageio
