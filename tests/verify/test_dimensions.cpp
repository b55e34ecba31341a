// The dimensional figures and diagnostics against symbols of known
// dimensions: zint's module patterns drawn at 20 samples a module with every
// bar widened by a known fraction of X (half on each edge), and profiles
// with one character printed worse than the rest and one spot.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "peer_harness.h"
#include "peers.h"
#include "verify_test.h"

using namespace verifytest;

namespace {

constexpr int x = 20;                    // samples a module
constexpr int quiet = 15;                // modules of quiet zone on each side
constexpr double mm_per_sample = 0.0165; // X = 0.33 mm

// A module pattern's runs (bar first), trailing light modules dropped.
std::vector<int> runs_of(const std::string &modules) {
    std::vector<int> runs;
    size_t end = modules.find_last_of('1') + 1;
    for (size_t k = 0; k < end; k++) {
        if (k == 0 || modules[k] != modules[k - 1])
            runs.push_back(0);
        runs.back()++;
    }
    return runs;
}

// Element widths in samples: the quiet zones, then the runs at x samples a
// module with `gain` samples added to every bar and taken from every space
// (half from each of its edges), the quiet zones losing half.
std::vector<int> drawn_widths(const std::vector<int> &runs, int gain) {
    std::vector<int> w = {quiet * x - gain / 2};
    for (size_t k = 0; k < runs.size(); k++)
        w.push_back(runs[k] * x + (k % 2 ? -gain : gain));
    w.push_back(quiet * x - gain / 2);
    return w;
}

struct gain_row {
    const char *what;
    std::vector<std::string> zint;
    const char *data;
    verify_symbology_t symbology;
    bool two_width;
    double ratio_min, ratio_max; // the allowed range at X = 0.33 mm; 0 and 0: none
    double gap_limit;            // samples; 0 where there are no gaps
};

// Ranges: Code 39 and Interleaved 2 of 5 2.0 to 3.0, at least 2.2 below an X
// of 0.508 mm; Codabar 2.25 to 3.0. Gap limits at X = 0.33 mm: Code 39 the
// larger of 3 X and 1.346 mm (81.58 samples), Codabar 5.3 X (106 samples).
const gain_row gain_rows[] = {
    {"Code 39", {"-b", "CODE39"}, "KESTREL", VERIFY_CODE39, true, 2.2, 3.0, 1.346 / mm_per_sample},
    {"Interleaved 2 of 5", {"-b", "C25INTER"}, "12345670", VERIFY_ITF, true, 2.2, 3.0, 0},
    {"Codabar", {"-b", "CODABAR"}, "A123-45$B", VERIFY_CODABAR, true, 2.25, 3.0, 5.3 * x},
    {"EAN-13", {"-b", "EANX"}, "400638133393", VERIFY_EAN_UPC, false, 0, 0, 0},
    {"Code 128", {"-b", "CODE128"}, "Kestrel 24", VERIFY_CODE128, false, 0, 0, 0},
};

TEST(VerifyDimensions, FiguresOfZintSymbolsWithAKnownBarGain) {
    REQUIRE_PEERS("zint");
    for (size_t k = 0; k < std::size(gain_rows); k++) {
        const gain_row &row = gain_rows[k];
        std::vector<std::string> patterns = zint_modules(row.zint, {row.data});
        ASSERT_EQ(patterns.size(), 1u) << row.what;
        std::vector<int> runs = runs_of(patterns[0]);
        for (double g : {0.1, 0.2, 0.3}) {
            SCOPED_TRACE("row " + std::to_string(k) + ": " + row.what + ", gain " + std::to_string(g) + " X");
            int gain = (int)(g * x + 0.5);
            verify_options_t o{};
            o.symbologies = VERIFY_MASK(row.symbology);
            o.mm_per_sample = mm_per_sample;
            auto scan = grade(draw(drawn_widths(runs, gain)), &o);
            ASSERT_TRUE(scan->decoded) << scan->failure;
            const verify_dimensions_t &d = scan->dimensions;

            // What the definitions give. Two-width: each character's gain
            // (half the difference of its bars and spaces of a kind) is g X
            // and taken out of its width, so X is 20 and N the drawn ratio.
            // Module symbologies: X is the span from the first to the last
            // bar (the gain's two outer halves in it) over its modules, and
            // the deviation the mean of each bar's width less its modules
            // times that X.
            int modules = 0, bars = 0, narrow = *std::min_element(runs.begin(), runs.end());
            int wide = *std::max_element(runs.begin(), runs.end());
            double bar_modules = 0;
            for (size_t r = 0; r < runs.size(); r++) {
                modules += runs[r];
                if (r % 2 == 0) {
                    bar_modules += runs[r];
                    bars++;
                }
            }
            double expected_x = row.two_width ? x : (double)(modules * x + gain) / modules;
            double deviation = row.two_width ? gain : gain - bar_modules / bars * (expected_x - x);
            double ratio = row.two_width ? (double)wide / narrow : 0;
            double quiet_samples = quiet * x - gain / 2;
            EXPECT_NEAR(scan->module, expected_x, 1e-6);
            EXPECT_NEAR(d.module_mm, expected_x * mm_per_sample, 1e-6);
            EXPECT_NEAR(d.bar_deviation, deviation, 1e-6);
            EXPECT_NEAR(d.bar_deviation_x, deviation / expected_x, 1e-6);
            EXPECT_NEAR(d.bar_deviation_mm, deviation * mm_per_sample, 1e-6);
            EXPECT_NEAR(d.ratio, ratio, 1e-6);
            EXPECT_EQ(d.ratio_min, row.ratio_min);
            EXPECT_EQ(d.ratio_max, row.ratio_max);
            EXPECT_EQ(d.ratio_ok, row.ratio_max == 0 || (ratio >= row.ratio_min && ratio <= row.ratio_max));
            for (int side = 0; side < 2; side++) {
                EXPECT_NEAR(d.quiet_x[side], quiet_samples / expected_x, 1e-6) << "side " << side;
                EXPECT_NEAR(d.quiet_mm[side], quiet_samples * mm_per_sample, 1e-6) << "side " << side;
                EXPECT_EQ(d.quiet_ok[side], 1) << "side " << side; // 15 X, more than any minimum
            }
            // The inter-character gaps are narrow spaces, 1 X less the gain.
            EXPECT_NEAR(d.gap_max, row.gap_limit > 0 ? x - gain : 0, 1e-6);
            EXPECT_NEAR(d.gap_max_x, row.gap_limit > 0 ? (double)(x - gain) / x : 0, 1e-6);
            EXPECT_NEAR(d.gap_limit, row.gap_limit, 1e-6);

            // The symbol over the scan reports the same figures.
            auto symbol = std::make_unique<verify_symbol_t>();
            ASSERT_EQ(verify_symbol(scan.get(), 1, &o, symbol.get()), VERIFY_OK);
            EXPECT_NEAR(symbol->x_mm, expected_x * mm_per_sample, 1e-6);
            EXPECT_NEAR(symbol->dimensions.bar_deviation_x, deviation / expected_x, 1e-6);
            EXPECT_NEAR(symbol->dimensions.ratio, ratio, 1e-6);
            EXPECT_EQ(symbol->dimensions.ratio_ok, d.ratio_ok);
        }
    }
}

// The first sample of element `e`.
int start_of(const std::vector<int> &widths, size_t e) {
    int at = 0;
    for (size_t k = 0; k < e; k++)
        at += widths[k];
    return at;
}

// Code 39 "*ABCD*" as zint draws it (N = 2), its character "B" (the third,
// elements 21 to 29) with a narrow bar 6 samples wider at the cost of the
// narrow space after it, and a spot in the first wide space of "D"
// (elements 41 to 49) whose lowest sample is 0.5 among spaces of 0.95.
struct diagnosed_profile {
    std::vector<double> r;
    size_t limit_first; // B's first element
    size_t spot_element;
    int spot_at;
};

diagnosed_profile code39_with_a_worst_character_and_a_spot() {
    diagnosed_profile p;
    std::vector<std::string> patterns = zint_modules({"-b", "CODE39"}, {"ABCD"});
    EXPECT_EQ(patterns.size(), 1u);
    std::vector<int> w = drawn_widths(runs_of(patterns.empty() ? "1" : patterns[0]), 0);
    EXPECT_EQ(w.size(), 61u);
    if (w.size() != 61)
        return p;
    p.limit_first = 21;
    for (size_t e = 21; e < 29; e += 2)
        if (w[e] == x && w[e + 1] == x) {
            w[e] += 6;
            w[e + 1] -= 6;
            break;
        }
    p.spot_element = 42;
    while (w[p.spot_element] != 2 * x)
        p.spot_element += 2;
    p.r = draw(w);
    p.spot_at = start_of(w, p.spot_element) + x;
    p.r[(size_t)p.spot_at - 1] = p.r[(size_t)p.spot_at + 1] = 0.75;
    p.r[(size_t)p.spot_at] = 0.6;
    return p;
}

TEST(VerifyDimensions, DiagnosticsNameTheWorstCharacterAndTheSpot) {
    REQUIRE_PEERS("zint");
    diagnosed_profile p = code39_with_a_worst_character_and_a_spot();
    ASSERT_FALSE(p.r.empty());
    int n = (int)p.r.size(), elements = 61;
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "read backwards" : "read forwards");
        std::vector<double> r = p.r;
        if (reversed)
            std::reverse(r.begin(), r.end());
        auto scan = grade(r);
        ASSERT_EQ(symbol_of(*scan), "]A0ABCD") << scan->failure;
        EXPECT_EQ(scan->reversed, reversed ? 1 : 0);
        // B's narrow elements 26 and 14 among four of 20, wide ones 40: the
        // narrow mean stays 20, RT 30, K = 30 - 26 over a half distance of
        // 10.
        EXPECT_NEAR(scan->param[VERIFY_P_DECODABILITY].value, 0.4, 1e-9);
        const verify_diagnostics_t &g = scan->diagnostics;
        EXPECT_EQ(g.limit_position, 3);
        EXPECT_STREQ(g.limit_text, "B");
        EXPECT_EQ(g.limit_elements, 9);
        // The first of B's elements in profile order.
        EXPECT_EQ(g.limit_element, reversed ? elements - 1 - (int)p.limit_first - 8 : (int)p.limit_first);
        // The spot's space: ERN 0.95 - 0.6, the largest; at its lowest sample.
        EXPECT_EQ(g.defect_element, reversed ? elements - 1 - (int)p.spot_element : (int)p.spot_element);
        EXPECT_EQ(g.defect_at, reversed ? n - 1 - p.spot_at : p.spot_at);
        EXPECT_NEAR(scan->element[g.defect_element].ern, 0.35, 1e-9);
    }
}

TEST(VerifyDimensions, DiagnosticsOfAModuleSymbology) {
    REQUIRE_PEERS("zint");
    // Code 128 "Kestrel" (start B, K, e...): the edge between the first bar
    // and space of "e" (value 69, the third character, elements 13 to 18)
    // 5 samples late. Its sums e_1 = w_1 + w_2 keep their modules but one
    // is 5 samples off a whole module of 20: V = 1 - 2 * 5/20 = 0.5.
    std::vector<std::string> patterns = zint_modules({"-b", "CODE128"}, {"Kestrel"});
    ASSERT_EQ(patterns.size(), 1u);
    std::vector<int> w = drawn_widths(runs_of(patterns[0]), 0);
    w[13] += 5;
    w[14] -= 5;
    auto scan = grade(draw(w));
    ASSERT_EQ(symbol_of(*scan), "]C0Kestrel") << scan->failure;
    EXPECT_NEAR(scan->param[VERIFY_P_DECODABILITY].value, 0.5, 1e-9);
    const verify_diagnostics_t &g = scan->diagnostics;
    EXPECT_EQ(g.limit_position, 3);
    EXPECT_STREQ(g.limit_text, "value 69");
    EXPECT_EQ(g.limit_element, 13);
    EXPECT_EQ(g.limit_elements, 6);
}

} // namespace
