// The calibration file: two lines of numbers, checked whole when read back.
#include "calibration_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "numbers.h"

namespace imageio {

bool save_calibration(const std::string &path, const verify_calibration_t &c, std::string &error) {
    FILE *f = fopen(path.c_str(), "w");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    fprintf(f, "# kestrel image calibration: a patch's linear light (0..1) and its stated reflectance\n");
    fprintf(f, "dark %.6f %.4f\nlight %.6f %.4f\n", c.light[0], c.reflectance[0], c.light[1],
            c.reflectance[1]);
    bool ok = !ferror(f);
    ok = fclose(f) == 0 && ok;
    if (!ok)
        error = path + ": " + std::strerror(errno);
    return ok;
}

bool load_calibration(const std::string &path, verify_calibration_t &c, std::string &error) {
    std::ifstream in(path);
    if (!in) {
        error =
            path + ": " + (errno == ENOENT ? std::string("missing (no such file)") : std::strerror(errno));
        return false;
    }
    verify_calibration_t read{};
    bool seen[2] = {false, false};
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, light, reflectance, extra;
        fields >> name >> light >> reflectance;
        int k = name == "dark" ? 0 : name == "light" ? 1 : -1;
        if (k < 0 || fields >> extra || !tools::parse_double(light, 0, 1, read.light[k]) ||
            !tools::parse_double(reflectance, 0, 1, read.reflectance[k])) {
            error = path + ":" + std::to_string(number) +
                    ": not a line 'dark|light LIGHT REFLECTANCE' (0..1 each)";
            return false;
        }
        seen[k] = true;
    }
    if (!seen[0] || !seen[1]) {
        error = path + ": no " + std::string(seen[0] ? "light" : "dark") + " patch in the calibration";
        return false;
    }
    if (read.light[1] <= read.light[0] || read.reflectance[1] <= read.reflectance[0]) {
        error = path + ": the light patch is not lighter than the dark one";
        return false;
    }
    c = read;
    return true;
}

} // namespace imageio
