// The record's identity fields from the settings file and the command line.
#include "record/identity.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace host {

namespace {

// The fields by name, as option and settings key alike.
std::string *field(identity &who, const std::string &name) {
    if (name == "operator")
        return &who.operator_name;
    if (name == "job")
        return &who.job;
    if (name == "lot")
        return &who.lot;
    if (name == "product")
        return &who.product;
    if (name == "note")
        return &who.note;
    return nullptr;
}

std::string trimmed(const std::string &s) {
    size_t from = s.find_first_not_of(" \t\r"), to = s.find_last_not_of(" \t\r");
    return from == std::string::npos ? "" : s.substr(from, to - from + 1);
}

// "" when the value fits a record: one line of printable text, not too long.
std::string value_problem(const std::string &value) {
    if (value.size() > identity_field_max)
        return "longer than " + std::to_string(identity_field_max) + " bytes";
    for (unsigned char c : value)
        if (c < 32 || c == 127)
            return "holds a control character";
    return "";
}

} // namespace

const option_group identity_options = {
    {"operator", 0, "NAME", "who verifies, for the record (default: the settings file's [record] operator)"},
    {"job", 0, "TEXT", "the job the verification belongs to, for the record"},
    {"lot", 0, "TEXT", "the lot verified, for the record"},
    {"product", 0, "TEXT", "the product verified, for the record"},
    {"note", 0, "TEXT", "a remark kept with the record"},
};

bool read_identity_settings(const std::string &path, identity &out, std::vector<std::string> &warnings,
                            std::string &error) {
    std::ifstream in(path);
    if (!in) {
        if (errno == ENOENT)
            return true;
        error = "settings file " + path + ": " + strerror(errno);
        return false;
    }
    std::string line, section;
    for (int number = 1; std::getline(in, line); number++) {
        std::string text = trimmed(line);
        if (text.empty() || text[0] == '#' || text[0] == ';')
            continue;
        std::string where = path + " line " + std::to_string(number);
        if (text[0] == '[') {
            section = text.back() == ']' ? trimmed(text.substr(1, text.size() - 2)) : "";
            if (text.back() != ']')
                warnings.push_back(where + ": a section name without its ']'");
            continue;
        }
        if (section != "record")
            continue;
        size_t eq = text.find('=');
        if (eq == std::string::npos) {
            warnings.push_back(where + ": not 'key = value'");
            continue;
        }
        std::string key = trimmed(text.substr(0, eq)), value = trimmed(text.substr(eq + 1));
        std::string *f = field(out, key);
        if (!f) {
            warnings.push_back(where + ": unknown key '" + key + "' in [record]");
            continue;
        }
        if (std::string problem = value_problem(value); !problem.empty()) {
            error = where + ": " + key + " " + problem;
            return false;
        }
        *f = value;
    }
    if (in.bad()) {
        error = "settings file " + path + ": read error";
        return false;
    }
    return true;
}

bool take_identity(const parsed_args &args, const std::string &settings_path, identity &out,
                   std::vector<std::string> &warnings, std::string &error) {
    out = identity{};
    if (!read_identity_settings(settings_path, out, warnings, error))
        return false;
    for (const auto &o : identity_options) {
        if (!args.has(o.name))
            continue;
        std::string value = args.last(o.name);
        if (std::string problem = value_problem(value); !problem.empty()) {
            error = "bad --" + std::string(o.name) + ": " + problem;
            return false;
        }
        *field(out, o.name) = value;
    }
    return true;
}

std::vector<std::pair<const char *, std::string>> identity_fields(const identity &who) {
    return {{"operator", who.operator_name},
            {"job", who.job},
            {"lot", who.lot},
            {"product", who.product},
            {"note", who.note}};
}

} // namespace host
