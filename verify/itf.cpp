// Interleaved 2 of 5 and ITF-14: pairs of digits, the first digit in the
// five bars of the pair and the second in its five spaces, two of each
// five wide; start "nnnn" (bar, space, bar, space), stop "wnn" (bar, space,
// bar). Each pair is read against one reference threshold over its ten
// elements, so that a bar gain (bars wider, spaces narrower) costs
// decodability as a verifier measures it; the start and stop elements are
// measured against the threshold of the pair beside them. An optional
// modulo-10 check digit; quiet zones of 10 X.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder.h"
#include "two_width.h"

namespace verify {

namespace {

// The digits' patterns, a bit per element (1 wide), the first in the
// highest of five bits.
constexpr std::array<uint8_t, 10> digit_patterns = {
    0b00110, 0b10001, 0b01001, 0b11000, 0b00101, 0b10100, 0b01100, 0b00011, 0b10010, 0b01010,
};

constexpr int start_elements = 4, stop_elements = 3, pair_elements = 10;
constexpr double quiet_zone = 10; // X
// A space after a possible stop pattern ends the symbol when it is at
// least this many narrow widths wide; an element of a further pair is at
// most a wide one.
constexpr double end_space = 4;
// Where other symbologies are tried too, a symbol has at least this many
// digits: a start pattern, a pair or two and a stop turn up in pieces of
// other symbols (zbar and zxing-cpp read Interleaved 2 of 5 from 6 digits
// by default). Asked for alone, it is read from 2 digits.
constexpr size_t several_min_digits = 6;

// The digit of each 5-bit pattern, -1 for none.
constexpr std::array<int8_t, 32> digits_of = [] {
    std::array<int8_t, 32> table{};
    table.fill(-1);
    for (size_t d = 0; d < digit_patterns.size(); d++)
        table[digit_patterns[d]] = (int8_t)d;
    return table;
}();

int digit_of(unsigned pattern) { return digits_of[pattern]; }

// The GS1 modulo-10 check digit of `digits`: weights 3 and 1 from the
// right-hand digit.
int mod10_check(const std::string &digits) {
    int sum = 0, weight = 3;
    for (auto c = digits.rbegin(); c != digits.rend(); ++c, weight = 4 - weight)
        sum += weight * (*c - '0');
    return (10 - sum % 10) % 10;
}

bool check_ok(const std::string &digits) {
    return digits.size() >= 2 && mod10_check(digits.substr(0, digits.size() - 1)) == digits.back() - '0';
}

// The wide:narrow ratio: 2.0 to 3.0, at least 2.2 below an X of 0.508 mm
// (20 mils) where X in mm is known; ITF-14 (14 digits) 2.25 to 3.0.
constexpr double ratio_min = 2.0, ratio_min_small = 2.2, ratio_min_itf14 = 2.25, ratio_max = 3.0,
                 small_ratio_x_mm = 0.508;

// The two digits of a pair's ten elements (bar, space... from its first
// bar), read against one reference threshold over all ten, four of them
// wide; false when the bars or the spaces are no digit.
bool read_pair(const double *e, two_width_char &c, int &first, int &second) {
    first = second = -1;
    if (!read_two_width(e, pair_elements, 4, c))
        return false;
    unsigned bars = 0, spaces = 0;
    for (int k = 0; k < pair_elements; k++) {
        unsigned bit = c.pattern >> (pair_elements - 1 - k) & 1u;
        (k % 2 ? spaces : bars) = (k % 2 ? spaces : bars) << 1 | bit;
    }
    first = digit_of(bars);
    second = digit_of(spaces);
    return first >= 0 && second >= 0;
}

bool decode(const decode_input &in, int start, decode_output &out) {
    auto w = in.widths;
    int n = (int)w.size();
    std::string &digits = out.data; // read in place
    double v = 1;
    std::vector<two_width_shape> &shapes = shape_room();
    two_width_char pair; // the last pair's reading
    auto limit = [&](double m, int element, int elements, int position, const char *text) {
        if (m < v || out.limit_element < 0) {
            v = std::min(v, m);
            out.limit_element = element - start;
            out.limit_elements = elements;
            out.limit_position = position;
            out.limit_text = text;
        }
    };
    int j = start + start_elements;
    for (;; j += pair_elements) {
        // The stop pattern with a wide space after it ends the symbol.
        if (!digits.empty() && j + stop_elements < n) {
            double margins[stop_elements] = {two_width_margin(pair, w[(size_t)j], true),
                                             two_width_margin(pair, w[(size_t)(j + 1)], false),
                                             two_width_margin(pair, w[(size_t)(j + 2)], false)};
            bool stop = margins[0] > 0 && margins[1] > 0 && margins[2] > 0;
            if (stop &&
                (j + stop_elements == n - 1 || w[(size_t)(j + stop_elements)] >= end_space * pair.narrow)) {
                limit(std::min({margins[0], margins[1], margins[2]}), j, stop_elements,
                      (int)digits.size() / 2 + 2, "stop");
                break;
            }
        }
        // How far the symbol is confirmed: not even its start before the
        // first digits are read.
        int at = digits.empty() ? start : j;
        if (j + pair_elements + stop_elements >= n)
            return decode_failure(
                out, at, digits.empty() ? "too few elements for a pair of digits" : "no stop pattern");
        int first = -1, second = -1;
        if (!read_pair(&w[(size_t)j], pair, first, second))
            return decode_failure(out, at, [&](std::string &why) {
                write_text(why, "digit ", digits.size() + (first < 0 ? 1 : 2),
                           " is not an Interleaved 2 of 5 digit");
            });
        if (digits.empty()) {
            // The start pattern: four narrow elements.
            double lowest = 1;
            for (int k = 0; k < start_elements; k++) {
                double m = two_width_margin(pair, w[(size_t)(start + k)], false);
                if (m <= 0)
                    return decode_failure(out, start, "no start pattern");
                lowest = std::min(lowest, m);
            }
            limit(lowest, start, start_elements, 1, "start");
        }
        char text[3] = {(char)('0' + first), (char)('0' + second), 0};
        limit(pair.decodability, j, pair_elements, (int)digits.size() / 2 + 2, text);
        digits += text;
        shapes.push_back(shape_of(&w[(size_t)j], pair.pattern, pair_elements, true));
    }
    out.last = j + stop_elements - 1;
    bool itf14 = digits.size() == 14;
    if (digits.size() < several_min_digits && several_symbologies(in.options))
        return decode_failure(out, out.last, [&](std::string &why) {
            write_text(why, digits.size(), " digits, fewer than the 6 read when other symbologies are tried");
        });

    // A check digit asked for is verified; an ITF-14 (14 digits) carries
    // the GS1 check digit, which is verified whenever it is right.
    out.identifier = "]I0";
    if (in.options.check != VERIFY_CHECK_NONE) {
        if (!check_ok(digits))
            return decode_failure(out, out.last,
                                  "check digit " + std::string(1, digits.back()) + ", expected " +
                                      std::to_string(mod10_check(digits.substr(0, digits.size() - 1))));
        if (in.options.check == VERIFY_CHECK_STRIP) {
            digits.pop_back();
            out.identifier = "]I3";
        } else {
            out.identifier = "]I1";
        }
    } else if (digits.size() == 14 && check_ok(digits)) {
        out.identifier = "]I1";
    }
    two_width_dimensions d = dimensions_of(shapes.data(), shapes.size());
    out.two_width = true;
    out.ratio = d.ratio;
    out.gain = d.gain;
    out.module = d.x;
    double mm = in.options.mm_per_sample;
    out.ratio_min = itf14                                          ? ratio_min_itf14
                    : mm > 0 && out.module * mm < small_ratio_x_mm ? ratio_min_small
                                                                   : ratio_min;
    out.ratio_max = ratio_max;
    out.decodability = v;
    out.quiet_before = out.quiet_after = quiet_zone * out.module;
    return true;
}

} // namespace

const decoder itf_decoder = {VERIFY_ITF, decode, true, true};

} // namespace verify
