// Profile files, read line by line; every number is checked whole.
#include "profile_file.h"

#include <sstream>

#include "file_content.h"
#include "numbers.h"

namespace imageio {

namespace {

std::string where(const std::string &path, int line) { return path + ":" + std::to_string(line) + ": "; }

void trim(std::string &s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    size_t start = s.find_first_not_of(" \t");
    s.erase(0, start == std::string::npos ? s.size() : start);
}

} // namespace

bool parse_profile(const std::string &path, std::string_view content, profile_data &out, std::string &error) {
    std::istringstream in{std::string(content)};
    out = profile_data{};
    std::string line;
    bool csv = false, whole = true;
    for (int number = 1; std::getline(in, line); number++) {
        trim(line);
        if (number == 1 && line.rfind("index,sample", 0) == 0) {
            csv = true;
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        if (line.find('\0') != std::string::npos) {
            error = where(path, number) + "not a profile (binary data)";
            return false;
        }
        if (csv) {
            // index,sample[,reflectance]
            size_t first = line.find(','), second = line.find(',', first + 1);
            long long sample = -1;
            double r = -1;
            std::string sample_text =
                first == std::string::npos
                    ? ""
                    : line.substr(first + 1,
                                  second == std::string::npos ? std::string::npos : second - first - 1);
            if (!tools::parse_int(sample_text, 0, 255, sample) ||
                (second != std::string::npos && !tools::parse_double(line.substr(second + 1), 0, 1, r))) {
                error = where(path, number) +
                        "not an index,sample,reflectance row (sample 0..255, reflectance 0..1)";
                return false;
            }
            out.samples.push_back((uint8_t)sample);
            if (second != std::string::npos)
                out.reflectance.push_back(r);
            continue;
        }
        long long sample = -1;
        double r = -1;
        if (tools::parse_int(line, 0, 255, sample)) {
            out.reflectance.push_back((double)sample); // until a fraction shows the column is reflectances
            continue;
        }
        if (!tools::parse_double(line, 0, 1, r)) {
            error = where(path, number) + "not a sample (a whole number 0..255) or a reflectance (0..1): '" +
                    line.substr(0, 40) + "'";
            return false;
        }
        whole = false;
        out.reflectance.push_back(r);
    }
    if (csv) {
        out.kind = "scan CSV";
        if (!out.reflectance.empty() && out.reflectance.size() != out.samples.size()) {
            error = path + ": some rows have a reflectance and some do not";
            return false;
        }
    } else {
        out.kind = "column";
        if (whole) { // whole numbers only: samples
            for (double v : out.reflectance)
                out.samples.push_back((uint8_t)v);
            out.reflectance.clear();
        } else {
            for (double v : out.reflectance)
                if (v > 1) {
                    error = path + ": a column of reflectances (0..1) holds " + std::to_string((int)v);
                    return false;
                }
        }
    }
    if (out.samples.empty() && out.reflectance.empty()) {
        error = path + ": no profile (no samples or reflectances in it)";
        return false;
    }
    return true;
}

bool load_profile(const std::string &path, profile_data &out, std::string &error) {
    std::string content;
    return read_content(path, content, error) && parse_profile(path, content, out, error);
}

} // namespace imageio
