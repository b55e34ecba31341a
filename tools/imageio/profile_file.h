// Profile files: the kestrel program's scan CSV ("index,sample,reflectance",
// as `kestrel scan --csv` writes it) and a plain column of numbers, either
// 8-bit samples (whole numbers 0..255) or reflectances (0..1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace imageio {

struct profile_data {
    std::string kind;                // "scan CSV" or "column"
    std::vector<uint8_t> samples;    // the samples, where the file has them
    std::vector<double> reflectance; // the reflectances, where the file has them
};

// Reads a profile file's content, read whole beforehand; false with the
// reason and the line it concerns, the path in front.
bool parse_profile(const std::string &path, std::string_view content, profile_data &out, std::string &error);

// Reads a profile file and parses it; false with the reason, the path in
// front ("missing" and the read's reasons as well).
bool load_profile(const std::string &path, profile_data &out, std::string &error);

} // namespace imageio
