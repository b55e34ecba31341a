// Codabar: seven elements per character (four bars, three spaces), two or
// three of them wide, characters separated by a space; A, B, C or D start
// and stop the symbol and stay in the data. The bars and the spaces of each
// character are read against reference thresholds of their own; quiet
// zones of 10 X.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "discrete.h"

namespace verify {

namespace {

// The characters and their patterns (bar, space... bar; 1 wide, the first
// element in the highest of seven bits).
constexpr std::string_view alphabet = "0123456789-$:/.+ABCD";
constexpr std::array<uint8_t, 20> patterns = {
    // digits, "-" and "$": one wide bar and one wide space
    0b0000011, 0b0000110, 0b0001001, 0b1100000, 0b0010010, 0b1000010, 0b0100001, 0b0100100, 0b0110000,
    0b1001000, 0b0001100, 0b0011000,
    // ":", "/", ".", "+": three wide elements
    0b1000101, 0b1010001, 0b1010100, 0b0010101,
    // start and stop characters A, B, C, D: three wide elements
    0b0011010, 0b0101001, 0b0001011, 0b0001110};
static_assert(alphabet.size() == patterns.size());

constexpr int elements_per_char = 7;
constexpr double quiet_zone = 10; // X
// Where other symbologies are tried too, a symbol has at least this many
// characters, start and stop included: a start, a stop and a character
// between them turn up in pieces of other symbols (zxing-cpp reads Codabar
// from 4 for that reason). Asked for alone, a start and a stop suffice.
constexpr size_t several_min_chars = 4;
bool is_start_stop(char c) { return c >= 'A' && c <= 'D'; }

// Bars and spaces carry their wide elements apart: digits, "-" and "$"
// one wide bar and one wide space; ":", "/", ".", "+" three wide bars and
// no wide space; A to D one wide bar and two wide spaces.
struct wide_counts {
    int bars, spaces;
};
constexpr wide_counts groups[] = {{1, 1}, {3, 0}, {1, 2}};

// The four bars (or three spaces) of a character read against their own
// reference threshold; `wide` of them wide. A character without a wide
// space puts its spaces' threshold at their mean plus half the bars' wide
// - narrow distance, and measures their margin over that half distance.
// Its spaces must also read as three narrow ones: none of them half the
// bars' distance or more above the narrowest. (From their mean alone, a
// narrow space and two wide ones could pass as three narrow ones: a light
// spot that shrinks a narrow bar of a digit and widens the space beside it
// read as ":".)
bool read_spaces(const double *s, int wide, const two_width_char &bars, two_width_char &out) {
    if (wide > 0)
        return read_two_width(s, 3, wide, out);
    double half = (bars.wide - bars.narrow) / 2;
    double mean = (s[0] + s[1] + s[2]) / 3;
    double narrowest = std::min({s[0], s[1], s[2]}), widest = std::max({s[0], s[1], s[2]});
    out = two_width_char();
    out.narrow = mean;
    out.wide = mean + 2 * half;
    out.threshold = mean + half;
    out.decodability = (out.threshold - widest) / half;
    return out.decodability > 0 && widest - narrowest < half;
}

// The character of seven widths: each group's reading of bars and spaces
// apart, the one that gives a character with the better decodability
// wins. '\0' when none does.
// The character of each 7-bit pattern, 0 for none.
constexpr std::array<char, 128> characters = [] {
    std::array<char, 128> table{};
    for (size_t k = 0; k < patterns.size(); k++)
        table[patterns[k]] = alphabet[k];
    return table;
}();

char read_char(const double *w, two_width_char &best) {
    const double bar_widths[4] = {w[0], w[2], w[4], w[6]}, space_widths[3] = {w[1], w[3], w[5]};
    // The bars read with one wide (two groups ask that) and with three.
    two_width_char bars_read[2];
    bool bars_ok[2] = {read_two_width(bar_widths, 4, 1, bars_read[0]),
                       read_two_width(bar_widths, 4, 3, bars_read[1])};
    char found = 0;
    for (const wide_counts &g : groups) {
        int b = g.bars == 1 ? 0 : 1;
        two_width_char bars = bars_read[b], spaces;
        if (!bars_ok[b] || !read_spaces(space_widths, g.spaces, bars, spaces))
            continue;
        unsigned pattern = 0;
        for (int k = 0; k < elements_per_char; k++) {
            bool wide =
                k % 2 ? space_widths[k / 2] > spaces.threshold : (bars.pattern >> (3 - k / 2) & 1u) != 0;
            pattern = pattern << 1 | (wide ? 1u : 0u);
        }
        // The character's own check: with the gain that the narrow bars
        // and spaces show taken out (bars narrower, spaces wider by it),
        // its seven elements split into the same wide and narrow ones
        // against one threshold, as a Codabar character printed without
        // gain does. Without it any seven widths would read as a digit.
        double gain = (bars.narrow - spaces.narrow) / 2, corrected[elements_per_char];
        for (int k = 0; k < elements_per_char; k++)
            corrected[k] = w[k] + (k % 2 ? gain : -gain);
        two_width_char whole;
        if (!read_two_width(corrected, elements_per_char, g.bars + g.spaces, whole) ||
            whole.pattern != pattern)
            continue;
        double v = std::min(bars.decodability, spaces.decodability);
        if (characters[pattern] && (!found || v > best.decodability)) {
            found = characters[pattern];
            best = bars;
            best.pattern = pattern;
            best.decodability = v;
        }
    }
    return found;
}

// A to D read only from one wide bar and two wide spaces: the bars' one
// wide element wider than the other three and the spaces' narrow one
// narrower than the other two, at the places A (second bar, first space),
// B (fourth bar, third space), C (fourth bar, first space) or D (third
// bar, first space) put them.
bool may_start(const double *w) {
    const double bars[4] = {w[0], w[2], w[4], w[6]}, spaces[3] = {w[1], w[3], w[5]};
    auto widest_bar = [&](int b) {
        bool widest = true;
        for (int k = 0; k < 4; k++)
            widest &= k == b || bars[b] > bars[k];
        return widest;
    };
    auto narrowest_space = [&](int s) {
        bool narrowest = true;
        for (int k = 0; k < 3; k++)
            narrowest &= k == s || spaces[s] < spaces[k];
        return narrowest;
    };
    bool first_space = narrowest_space(0);
    return (first_space && (widest_bar(1) || widest_bar(2) || widest_bar(3))) ||
           (narrowest_space(2) && widest_bar(3));
}

// The widest inter-character gap: 5.3 X, as for Code 39 at small X (no
// limit of Codabar's own was at hand).
constexpr double max_gap = 5.3;
double gap_limit(double x, double) { return max_gap * x; }

// The wide:narrow ratio: 2.25 to 3.0.
constexpr double ratio_min = 2.25, ratio_max = 3.0;

constexpr discrete_symbology codabar = {"Codabar",     elements_per_char, read_char,
                                        is_start_stop, may_start,         gap_limit};

bool decode(const decode_input &in, int start, decode_output &out) {
    discrete_symbol symbol;
    if (!read_discrete(in, start, codabar, symbol, out))
        return false;
    if (out.data.size() < several_min_chars && several_symbologies(in.options))
        return decode_failure(out, symbol.last, [&](std::string &why) {
            write_text(
                why, out.data.size(),
                " characters with start and stop, fewer than the 4 read when other symbologies are tried");
        });
    report_discrete(symbol, start, elements_per_char, out);
    out.identifier = "]F0"; // the data: every character read, start and stop kept
    out.two_width = true;
    out.ratio_min = ratio_min;
    out.ratio_max = ratio_max;
    out.quiet_before = out.quiet_after = quiet_zone * out.module;
    return true;
}

} // namespace

const decoder codabar_decoder = {VERIFY_CODABAR, decode, true, true};

} // namespace verify
