// Reading one section of the settings file.
#include "record/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace host {

namespace {

std::string trimmed(const std::string &s) {
    size_t from = s.find_first_not_of(" \t\r"), to = s.find_last_not_of(" \t\r");
    return from == std::string::npos ? "" : s.substr(from, to - from + 1);
}

} // namespace

bool read_settings_section(
    const std::string &path, const std::string &section, const std::vector<std::string> &keys,
    const std::function<std::string(const std::string &key, const std::string &value)> &take,
    std::vector<std::string> &warnings, std::string &error, bool file_warnings) {
    std::ifstream in(path);
    if (!in) {
        if (errno == ENOENT)
            return true;
        error = "settings file " + path + ": " + strerror(errno);
        return false;
    }
    std::string line, current;
    for (int number = 1; std::getline(in, line); number++) {
        std::string text = trimmed(line);
        if (text.empty() || text[0] == '#' || text[0] == ';')
            continue;
        std::string where = path + " line " + std::to_string(number);
        if (text[0] == '[') {
            current = text.back() == ']' ? trimmed(text.substr(1, text.size() - 2)) : "";
            if (text.back() != ']' && file_warnings)
                warnings.push_back(where + ": a section name without its ']'");
            continue;
        }
        if (current != section)
            continue;
        size_t eq = text.find('=');
        if (eq == std::string::npos) {
            warnings.push_back(where + ": not 'key = value'");
            continue;
        }
        std::string key = trimmed(text.substr(0, eq)), value = trimmed(text.substr(eq + 1));
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            warnings.push_back(where + ": unknown key '" + key + "' in [" + section + "]");
            continue;
        }
        if (std::string problem = take(key, value); !problem.empty()) {
            error = where + ": " + key + " " + problem;
            return false;
        }
    }
    if (in.bad()) {
        error = "settings file " + path + ": read error";
        return false;
    }
    return true;
}

} // namespace host
