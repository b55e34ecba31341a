// Code 39: nine elements per character, three of them wide, characters
// separated by a space; "*" starts and stops the symbol. Read with the
// two-width reference threshold of each character; an optional modulo-43
// check character; quiet zones of 10 X on both sides.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "discrete.h"

namespace verify {

namespace {

// The 44 characters and their patterns: a bit per element (bar, space,
// bar... bar), 1 wide, the first element in the highest bit. Their order is
// the order of the check character's values 0 to 42; "*" comes last.
constexpr std::string_view alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*";
constexpr std::array<uint16_t, 44> patterns = {
    // digits
    0x034, 0x121, 0x061, 0x160, 0x031, 0x130, 0x070, 0x025, 0x124, 0x064,
    // A to J
    0x109, 0x049, 0x148, 0x019, 0x118, 0x058, 0x00D, 0x10C, 0x04C, 0x01C,
    // K to T
    0x103, 0x043, 0x142, 0x013, 0x112, 0x052, 0x007, 0x106, 0x046, 0x016,
    // U to Z, "-", ".", " "
    0x181, 0x0C1, 0x1C0, 0x091, 0x190, 0x0D0, 0x085, 0x184, 0x0C4,
    // "$", "/", "+", "%": three wide spaces
    0x0A8, 0x0A2, 0x08A, 0x02A,
    // "*"
    0x094};
static_assert(alphabet.size() == patterns.size());

constexpr int elements_per_char = 9;
constexpr int wide_per_char = 3;
constexpr int check_modulus = 43;
constexpr double quiet_zone = 10; // X

// The character of each 9-bit pattern, 0 for none.
constexpr std::array<char, 512> characters = [] {
    std::array<char, 512> table{};
    for (size_t k = 0; k < patterns.size(); k++)
        table[patterns[k]] = alphabet[k];
    return table;
}();

char read_char(const double *widths, two_width_char &c) {
    if (!read_two_width(widths, elements_per_char, wide_per_char, c))
        return 0;
    return characters[c.pattern];
}

bool is_start_stop(char c) { return c == '*'; }

// "*" reads only where its three wide elements are wider than all six
// narrow ones: the reference threshold splits the widths there.
bool may_start(const double *w) {
    double narrowest_wide = std::min({w[1], w[4], w[6]});
    double widest_narrow = std::max({w[0], w[2], w[3], w[5], w[7], w[8]});
    return narrowest_wide > widest_narrow;
}

// The widest inter-character gap: 5.3 X for X below 0.254 mm (10 mils) or
// of unknown size, else the larger of 3 X and 1.346 mm (53 mils).
constexpr double small_x_mm = 0.254, gap_small = 5.3, gap_large = 3, gap_large_mm = 1.346;

double gap_limit(double x, double mm_per_sample) {
    if (mm_per_sample <= 0 || x * mm_per_sample < small_x_mm)
        return gap_small * x;
    return std::max(gap_large * x, gap_large_mm / mm_per_sample);
}

// The wide:narrow ratio: 2.0 to 3.0, at least 2.2 below an X of 0.508 mm
// (20 mils) where X in mm is known.
constexpr double ratio_min = 2.0, ratio_min_small = 2.2, ratio_max = 3.0, small_ratio_x_mm = 0.508;

constexpr discrete_symbology code39 = {"Code 39",     elements_per_char, read_char,
                                       is_start_stop, may_start,         gap_limit};

bool decode(const decode_input &in, int start, decode_output &out) {
    discrete_symbol symbol;
    if (!read_discrete(in, start, code39, symbol, out))
        return false;
    report_discrete(symbol, start, elements_per_char, out);
    // The data: the characters read less the start and the stop.
    std::string &text = out.data;
    text.erase(0, 1);
    text.pop_back();
    out.identifier = "]A0";
    if (in.options.check != VERIFY_CHECK_NONE) {
        if (text.empty())
            return decode_failure(out, out.last, "no check character");
        int sum = 0;
        for (size_t k = 0; k + 1 < text.size(); k++)
            sum += (int)alphabet.find(text[k]);
        char expected = alphabet[(size_t)(sum % check_modulus)];
        if (text.back() != expected)
            return decode_failure(out, out.last,
                                  std::string("check character ") + text.back() + ", expected " + expected);
        if (in.options.check == VERIFY_CHECK_STRIP) {
            text.pop_back();
            out.identifier = "]A3";
        } else {
            out.identifier = "]A1";
        }
    }
    out.two_width = true;
    double mm = in.options.mm_per_sample;
    out.ratio_min = mm > 0 && out.module * mm < small_ratio_x_mm ? ratio_min_small : ratio_min;
    out.ratio_max = ratio_max;
    out.quiet_before = out.quiet_after = quiet_zone * out.module;
    return true;
}

} // namespace

const decoder code39_decoder = {VERIFY_CODE39, decode, true, false};

} // namespace verify
