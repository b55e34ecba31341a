// The data rules of the GS1 applications: GTINs and their check digits,
// and GS1 element strings as GS1-128 and GS1 DataBar carry them.
#include "grading/gs1_data.h"

#include <algorithm>
#include <cstring>

namespace host::gs1 {

namespace {

bool all_digits(const std::string &s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The printable characters GS1 element strings may hold (the 82 of the
// GS1 character set): digits, letters and these marks.
bool gs1_character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c != '\0' && std::strchr("!\"%&'()*+,-./:;<=>?_", c));
}

std::string shown(const std::string &data) {
    std::string out;
    for (unsigned char c : data)
        out += c >= 32 && c < 127 ? std::string(1, (char)c) : c == 29 ? "<GS>" : "?";
    return out;
}

constexpr char group_separator = 29;

enum class content { digits, characters };
enum class extra { none, check_digit, date };

// Application identifiers by their first two digits: how many digits the
// identifier has, the length of its data when predefined (0: variable, up
// to `longest`, ended by GS or by the end of the data), what the data holds
// and what is checked beyond that.
struct ai_family {
    char first[3];
    int ai_digits;
    int fixed;
    int longest;
    content kind;
    extra check;
};
constexpr ai_family families[] = {
    // Identification keys with their check digits
    {"00", 2, 18, 18, content::digits, extra::check_digit}, // SSCC
    {"01", 2, 14, 14, content::digits, extra::check_digit}, // GTIN
    {"02", 2, 14, 14, content::digits, extra::check_digit}, // GTIN of contained items
    // Batch, dates, variant, serial
    {"10", 2, 0, 20, content::characters, extra::none},
    {"11", 2, 6, 6, content::digits, extra::date},
    {"12", 2, 6, 6, content::digits, extra::date},
    {"13", 2, 6, 6, content::digits, extra::date},
    {"15", 2, 6, 6, content::digits, extra::date},
    {"16", 2, 6, 6, content::digits, extra::date},
    {"17", 2, 6, 6, content::digits, extra::date},
    {"20", 2, 2, 2, content::digits, extra::none},
    {"21", 2, 0, 20, content::characters, extra::none},
    {"22", 2, 0, 20, content::characters, extra::none},
    {"23", 3, 0, 28, content::characters, extra::none},
    {"24", 3, 0, 30, content::characters, extra::none},
    {"25", 3, 0, 30, content::characters, extra::none},
    // Counts and measures
    {"30", 2, 0, 8, content::digits, extra::none},
    {"31", 4, 6, 6, content::digits, extra::none},
    {"32", 4, 6, 6, content::digits, extra::none},
    {"33", 4, 6, 6, content::digits, extra::none},
    {"34", 4, 6, 6, content::digits, extra::none},
    {"35", 4, 6, 6, content::digits, extra::none},
    {"36", 4, 6, 6, content::digits, extra::none},
    {"37", 2, 0, 8, content::digits, extra::none},
    {"39", 4, 0, 18, content::characters, extra::none},
    // Orders, locations (410-417 are GLNs), routes
    {"40", 3, 0, 30, content::characters, extra::none},
    {"41", 3, 13, 13, content::digits, extra::check_digit},
    {"42", 3, 0, 30, content::characters, extra::none},
    {"43", 4, 0, 70, content::characters, extra::none},
    // Further and company-internal identifiers
    {"70", 4, 0, 90, content::characters, extra::none},
    {"71", 4, 0, 90, content::characters, extra::none},
    {"72", 4, 0, 90, content::characters, extra::none},
    {"80", 4, 0, 90, content::characters, extra::none},
    {"81", 4, 0, 90, content::characters, extra::none},
    {"82", 4, 0, 90, content::characters, extra::none},
    {"90", 2, 0, 30, content::characters, extra::none},
    {"91", 2, 0, 90, content::characters, extra::none},
    {"92", 2, 0, 90, content::characters, extra::none},
    {"93", 2, 0, 90, content::characters, extra::none},
    {"94", 2, 0, 90, content::characters, extra::none},
    {"95", 2, 0, 90, content::characters, extra::none},
    {"96", 2, 0, 90, content::characters, extra::none},
    {"97", 2, 0, 90, content::characters, extra::none},
    {"98", 2, 0, 90, content::characters, extra::none},
    {"99", 2, 0, 90, content::characters, extra::none},
};

const ai_family *family_of(const std::string &data, size_t at) {
    for (const auto &f : families)
        if (data.compare(at, 2, f.first) == 0)
            return &f;
    return nullptr;
}

// YYMMDD with a month 01-12 and a day 00 (no day given) to 31.
bool date_text(const std::string &d) {
    int month = (d[2] - '0') * 10 + (d[3] - '0'), day = (d[4] - '0') * 10 + (d[5] - '0');
    return month >= 1 && month <= 12 && day <= 31;
}

// "]E0" and the rest, when the symbol starts with one of the identifiers.
bool split(const std::string &symbol, std::initializer_list<const char *> identifiers, std::string &data) {
    for (const char *id : identifiers)
        if (symbol.compare(0, 3, id) == 0) {
            data = symbol.substr(3);
            return true;
        }
    return false;
}

std::string identifier_of(const std::string &symbol) { return shown(symbol.substr(0, 3)); }

} // namespace

char check_digit(const std::string &digits) {
    int sum = 0, weight = 3;
    for (auto c = digits.rbegin(); c != digits.rend(); ++c, weight = 4 - weight)
        sum += (*c - '0') * weight;
    return (char)('0' + (10 - sum % 10) % 10);
}

finding gtin(const std::string &digits) {
    size_t n = digits.size();
    if (!all_digits(digits) || (n != 8 && n != 12 && n != 13 && n != 14))
        return "GTIN '" + shown(digits) + "' is not 8, 12, 13 or 14 digits";
    char right = check_digit(digits.substr(0, n - 1));
    if (digits[n - 1] != right)
        return "GTIN " + digits + ": check digit " + digits[n - 1] + " where " + right + " is right";
    return "";
}

finding retail_symbol(const std::string &symbol) {
    std::string data;
    if (split(symbol, {"]E0"}, data))
        return data.size() == 13 ? gtin(data)
                                 : "]E0 data of " + std::to_string(data.size()) + " digits, not 13";
    if (split(symbol, {"]E4"}, data))
        return data.size() == 8 ? gtin(data)
                                : "]E4 data of " + std::to_string(data.size()) + " digits, not 8";
    if (split(symbol, {"]E3"}, data)) {
        if (!all_digits(data) || (data.size() != 15 && data.size() != 18))
            return "]E3 data '" + shown(data) + "' is not 13 digits and a 2- or 5-digit add-on";
        return gtin(data.substr(0, 13));
    }
    return "identifier " + identifier_of(symbol) + " is not EAN/UPC (]E0, ]E3 or ]E4)";
}

finding itf14_symbol(const std::string &symbol) {
    std::string data;
    if (split(symbol, {"]I0", "]I1"}, data)) {
        if (data.size() != 14)
            return "ITF data of " + std::to_string(data.size()) + " digits, not the 14 of ITF-14";
        return gtin(data);
    }
    if (split(symbol, {"]I3"}, data)) // the check digit verified and taken out
        return data.size() == 13 ? "" : "ITF data of " + std::to_string(data.size() + 1) + " digits, not 14";
    return "identifier " + identifier_of(symbol) + " is not Interleaved 2 of 5 (]I0, ]I1 or ]I3)";
}

finding gs1_128_symbol(const std::string &symbol) {
    std::string data;
    if (!split(symbol, {"]C1"}, data))
        return "identifier " + identifier_of(symbol) + " is not GS1-128 (]C1: FNC1 in the first place)";
    return element_strings(data);
}

finding databar_symbol(const std::string &symbol) {
    std::string data;
    if (!split(symbol, {"]e0"}, data))
        return "identifier " + identifier_of(symbol) + " is not GS1 DataBar (]e0)";
    if (data.compare(0, 2, "01") != 0 || data.size() != 16)
        return "DataBar data '" + shown(data) + "' is not (01) and a GTIN-14";
    return gtin(data.substr(2));
}

finding element_strings(const std::string &data) {
    if (data.empty())
        return "no element string";
    size_t at = 0;
    while (at < data.size()) {
        const ai_family *f = family_of(data, at);
        if (!f || at + (size_t)f->ai_digits > data.size() ||
            !all_digits(data.substr(at, (size_t)f->ai_digits)))
            return "unknown application identifier at '" + shown(data.substr(at, 4)) + "'";
        std::string ai = data.substr(at, (size_t)f->ai_digits);
        at += (size_t)f->ai_digits;
        size_t end = f->fixed ? at + (size_t)f->fixed : std::min(data.find(group_separator, at), data.size());
        if (end > data.size())
            return "(" + ai + ") needs " + std::to_string(f->fixed) + " characters, " +
                   std::to_string(data.size() - at) + " follow";
        std::string field = data.substr(at, end - at);
        if (field.empty())
            return "(" + ai + ") has no data";
        if ((int)field.size() > f->longest)
            return "(" + ai + ") holds " + std::to_string(field.size()) + " characters, at most " +
                   std::to_string(f->longest) + " allowed";
        if (f->kind == content::digits && !all_digits(field))
            return "(" + ai + ") '" + shown(field) + "' is not all digits";
        if (!std::all_of(field.begin(), field.end(), gs1_character))
            return "(" + ai + ") '" + shown(field) + "' holds a character outside the GS1 set";
        if (f->check == extra::check_digit) {
            char right = check_digit(field.substr(0, field.size() - 1));
            if (field.back() != right)
                return "(" + ai + ") " + field + ": check digit " + field.back() + " where " + right +
                       " is right";
        }
        if (f->check == extra::date && !date_text(field))
            return "(" + ai + ") " + field + " is not a date YYMMDD";
        at = end;
        // A separator ends a field of variable length, and is allowed after
        // a predefined one; the data does not end on one.
        if (at < data.size() && data[at] == group_separator) {
            at++;
            if (at == data.size())
                return "the data ends on a separator";
        }
    }
    return "";
}

} // namespace host::gs1
