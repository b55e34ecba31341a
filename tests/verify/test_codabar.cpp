// Codabar on hand-made widths: the character table, start and stop
// characters kept in the data, decodability, the gap limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "verify_test.h"

using namespace verifytest;

namespace {

// The published table: bar, space, bar, space, bar, space, bar.
struct codabar_char {
    char c;
    const char *elements;
};
const codabar_char codabar_table[] = {
    {'0', "nnnnnww"}, {'1', "nnnnwwn"}, {'2', "nnnwnnw"}, {'3', "wwnnnnn"}, {'4', "nnwnnwn"},
    {'5', "wnnnnwn"}, {'6', "nwnnnnw"}, {'7', "nwnnwnn"}, {'8', "nwwnnnn"}, {'9', "wnnwnnn"},
    {'-', "nnnwwnn"}, {'$', "nnwwnnn"}, {':', "wnnnwnw"}, {'/', "wnwnnnw"}, {'.', "wnwnwnn"},
    {'+', "nnwnwnw"}, {'A', "nnwwnwn"}, {'B', "nwnwnnw"}, {'C', "nnnwnww"}, {'D', "nnnwwwn"},
};
static_assert(std::size(codabar_table) == 20);

// Widths of a Codabar symbol: narrow elements and gaps `narrow` wide.
std::vector<int> codabar(const std::string &text, int quiet = 40, int narrow = 4, int wide = 10) {
    std::vector<std::string> chars;
    for (char c : text)
        for (const auto &e : codabar_table)
            if (e.c == c)
                chars.push_back(e.elements);
    EXPECT_EQ(chars.size(), text.size()) << text;
    return two_width_widths(chars, narrow, wide, narrow, quiet);
}

verify_options_t codabar_only() {
    verify_options_t o{};
    o.symbologies = VERIFY_MASK(VERIFY_CODABAR);
    return o;
}

TEST(VerifyCodabar, EveryCharacterOfTheTable) {
    verify_options_t o = codabar_only();
    for (const auto &e : codabar_table) {
        std::string text = e.c >= 'A' ? std::string(1, e.c) + "7" + e.c : std::string("A") + e.c + "D";
        auto scan = grade(draw(codabar(text)), &o);
        EXPECT_EQ(symbol_of(*scan), "]F0" + text) << "character " << e.c << ": " << scan->failure;
    }
}

TEST(VerifyCodabar, KnownAnswers) {
    struct row {
        const char *what;
        std::vector<int> widths;
        std::string symbol;
        double decodability;
        double quiet_grade; // 4 pass, 0 fail
        const char *failure;
    };
    // "1" (nnnnwwn) with its first bar 5 wide. Its bars 5 4 10 4 are read
    // apart from its spaces: narrow mean 13/3, RT 43/6, K 13/6 over a half
    // distance of 17/6: V 13/17 (one threshold over all seven elements
    // would give 21/29). The spaces 4 4 10 read perfectly.
    std::vector<int> slack = codabar("A1B", 45);
    slack[9] = 5;
    // The gap limit: 5.3 times the narrow mean 4 is 21.2; with narrow
    // elements of 10 it is 53 exactly, which is still a gap. Element 16 is
    // the gap after "1" (quiet zone, "A", gap, "1").
    std::vector<int> gap_21 = codabar("A12B"), gap_22 = codabar("A12B");
    gap_21[16] = 21;
    gap_22[16] = 22;
    std::vector<int> gap_53 = codabar("A12B", 100, 10, 25), gap_54 = gap_53;
    gap_53[16] = 53;
    gap_54[16] = 54;
    // X is 4: 10 X of quiet zone are 40 samples; 39 falls short by more
    // than half a sample.
    std::vector<int> short_left = codabar("A1B");
    short_left.front() = 39;
    static const row rows[] = {
        {"clean", codabar("A1B"), "]F0A1B", 1, 4, ""},
        {"three wide elements", codabar("C:/.+D"), "]F0C:/.+D", 1, 4, ""},
        {"one slack bar", slack, "]F0A1B", 13.0 / 17, 4, ""},
        {"left quiet zone 39", short_left, "]F0A1B", 1, 0, ""},
        {"gap of 21", gap_21, "]F0A12B", 1, 4, ""},
        {"gap of 22", gap_22, "", 0, 0, "the gap after character 2 is too wide"},
        {"gap of 53 at narrow 10", gap_53, "]F0A12B", 1, 4, ""},
        {"gap of 54 at narrow 10", gap_54, "", 0, 0, "the gap after character 2 is too wide"},
        {"stop inside", codabar("A1B2B"), "", 0, 0, "a start/stop character inside the symbol"},
        {"no start", codabar("12B"), "", 0, 0, "no start"},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        const row &r = rows[k];
        SCOPED_TRACE("row " + std::to_string(k) + ": " + r.what);
        verify_options_t o = codabar_only();
        auto scan = grade(draw(r.widths), &o);
        expect_read(*scan, VERIFY_CODABAR, r.symbol, r.decodability, r.quiet_grade, r.failure);
    }
}

TEST(VerifyCodabar, ShortSymbolsAndPiecesOfLongerOnes) {
    struct row {
        const char *what;
        std::vector<int> widths;
        unsigned symbologies; // 0: all
        std::string symbol;   // "" when it must not decode
        double decodability;
        double quiet_grade;
        const char *failure;
    };
    // A bar before the start's quiet zone of 18 samples (10 X are 40): a
    // piece of a longer symbol could look so. (After the stop, a space
    // under the gap limit of 5.3 X already leaves the stop inside a
    // symbol.)
    std::vector<int> after_18 = codabar("C12B");
    after_18.front() = 18;
    after_18.insert(after_18.begin(), {40, 10});
    // "A0B" printed with bars 20 and 35, spaces and gaps 9 and 24, and a
    // light spot taking 16 samples of the second bar of "0" (nnnnnww) into
    // the space after it: bars 20 4 21 35, spaces 9 25 23. The bars read as
    // ":"'s three wide ones (RT 14.67) and the spaces lie below their mean
    // 19 plus half the bars' distance 10.67, but they are no three narrow
    // spaces: 25 - 9 is more than 10.67. With ":" refused, the digit reads
    // as "C" (bars and spaces 1 and 2 wide), a stop inside the symbol.
    std::vector<int> spot = codabar("A0B", 150, 20, 35);
    for (size_t k = 2; k + 1 < spot.size(); k += 2)
        spot[k] = spot[k] == 35 ? 24 : 9;
    const int spotted[] = {20, 9, 4, 25, 21, 23, 35};
    std::copy(std::begin(spotted), std::end(spotted), spot.begin() + 9);
    // ":" (wnnnwnw) with its spaces 4, 5 and 6: bars' half distance 3, space
    // threshold 5 + 3 = 8, margin of the widest (8 - 6) / 3.
    std::vector<int> uneven = codabar("A:B");
    uneven[12] = 5;
    uneven[14] = 6;
    const unsigned alone = VERIFY_MASK(VERIFY_CODABAR);
    static const row rows[] = {
        {"3 characters among all", codabar("A1B"), 0, "", 0, 0,
         "3 characters with start and stop, fewer than the 4 read when other symbologies"},
        {"3 characters alone", codabar("A1B"), alone, "]F0A1B", 1, 4, ""},
        {"4 characters among all", codabar("A12B"), 0, "]F0A12B", 1, 4, ""},
        {"quiet zone 0.45", after_18, alone, "", 0, 0,
         "the quiet zone before the symbol is 0.45 of its minimum, under half"},
        {"a digit with a light spot", spot, alone, "", 0, 0, "a start/stop character inside the symbol"},
        {"\":\" with uneven spaces", uneven, alone, "]F0A:B", 2.0 / 3, 4, ""},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        const row &r = rows[k];
        SCOPED_TRACE("row " + std::to_string(k) + ": " + r.what);
        verify_options_t o{};
        o.symbologies = r.symbologies;
        auto scan = grade(draw(r.widths), &o);
        expect_read(*scan, VERIFY_CODABAR, r.symbol, r.decodability, r.quiet_grade, r.failure);
    }
}

TEST(VerifyCodabar, ReadBackwards) {
    expect_read_backwards(codabar("A40156B"), VERIFY_CODABAR, "]F0A40156B");
}

} // namespace
