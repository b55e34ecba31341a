// The record's identity fields from the settings file and the command line.
#include "record/identity.h"

#include "record/settings.h"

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
    std::vector<std::string> keys;
    for (const auto &[name, value] : identity_fields(out))
        keys.push_back(name);
    auto take = [&](const std::string &key, const std::string &value) {
        std::string problem = value_problem(value);
        if (problem.empty())
            *field(out, key) = value;
        return problem;
    };
    return read_settings_section(path, "record", keys, take, warnings, error, true);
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
