// Known answers for the grading rules a conforming verifier applies, one
// table row per rule, each computed by hand from element widths and
// reflectances: the value and the grade of the parameter the rule decides.
// docs/verify.md names the source of each rule.
#include <gtest/gtest.h>

#include <iterator>

#include "code39_table.h"
#include "verify_test.h"

using namespace verifytest;

namespace {

// Code 39 widths of "*text*": narrow `n`, wide `w`, gaps `n`, quiet zones of
// `quiet` samples.
std::vector<int> code39(const std::string &text, int n = 4, int w = 10, int quiet = 40) {
    std::vector<std::string> chars;
    for (char c : "*" + text + "*")
        chars.push_back(testsupport::code39_elements(c));
    return two_width_widths(chars, n, w, n, quiet);
}

verify_options_t only(verify_symbology_t s) {
    verify_options_t o{};
    o.symbologies = VERIFY_MASK(s);
    return o;
}

struct known_answer {
    const char *what;
    std::vector<double> profile;
    verify_symbology_t symbology;
    int parameter;
    double value; // by hand
    double grade; // by hand
};

void check(const known_answer *rows, size_t count) {
    for (size_t k = 0; k < count; k++) {
        const known_answer &r = rows[k];
        SCOPED_TRACE("row " + std::to_string(k) + ": " + r.what);
        verify_options_t o = only(r.symbology);
        auto scan = grade(r.profile, &o);
        ASSERT_TRUE(scan->decoded) << scan->failure;
        EXPECT_NEAR(scan->param[r.parameter].value, r.value, 1e-9) << verify_parameter_name(r.parameter);
        EXPECT_DOUBLE_EQ(scan->param[r.parameter].grade, r.grade) << verify_parameter_name(r.parameter);
    }
}

TEST(VerifyConformance, GradesOfValuesRoundedToAWholePercent) {
    // Code 39 "*A*", bars 0.05, spaces 0.95 (SC 0.90). One narrow space of A
    // (element 12) at 0.679: ECmin 0.629, MOD 0.629/0.90 = 0.6989, graded as
    // 70 %: 4.0 (a grade cut from 3.989 would be 3.9). At 0.644: MOD 0.66,
    // 3.6. SC 0.395 (bars 0.30, spaces 0.695) is 40 %: 2.0.
    const std::vector<int> w = code39("A");
    static const known_answer rows[] = {
        {"MOD 0.6989", draw(w, 0.05, 0.95, {{12, 0.679}}), VERIFY_CODE39, VERIFY_P_MOD, 0.629 / 0.90, 4.0},
        {"MOD 0.66", draw(w, 0.05, 0.95, {{12, 0.644}}), VERIFY_CODE39, VERIFY_P_MOD, 0.594 / 0.90, 3.6},
        {"SC 0.395", draw(w, 0.30, 0.695), VERIFY_CODE39, VERIFY_P_SC, 0.395, 2.0},
    };
    check(rows, std::size(rows));
}

// Reflectances of elements drawn as runs of samples, each element given as
// its runs {samples, reflectance}: a space first, then bar, space...
std::vector<double> runs(const std::vector<std::vector<std::pair<int, double>>> &elements) {
    std::vector<double> r;
    for (const auto &e : elements)
        for (auto [n, level] : e)
            r.insert(r.end(), (size_t)n, level);
    return r;
}

// The elements of a Code 39 drawing with bars at `bar` and spaces at
// `space`, one run each, the left quiet zone replaced by `quiet`.
std::vector<std::vector<std::pair<int, double>>> with_left_quiet(const std::vector<int> &widths,
                                                                 std::vector<std::pair<int, double>> quiet,
                                                                 double bar = 0.08, double space = 0.82) {
    std::vector<std::vector<std::pair<int, double>>> e = {quiet};
    for (size_t k = 1; k < widths.size(); k++)
        e.push_back({{widths[k], k % 2 ? bar : space}});
    return e;
}

TEST(VerifyConformance, NonUniformityIsHighestPeakMinusLowestValley) {
    // Code 39 "*A*", bars 0.08 and spaces 0.82: SC 0.74. The left quiet zone
    // (40 samples) at 0.82 with a dip to 0.60 and a shoulder at 0.70 up to
    // the first bar: its highest peak 0.82 less its lowest valley 0.60 is
    // 0.22, Defects 0.22/0.74 = 0.297, graded as 30 %: 1.0. (The depth of
    // the dip below its lower shoulder, 0.10, would grade 4.0.)
    const std::vector<int> w = code39("A");
    auto dip = with_left_quiet(w, {{20, 0.82}, {5, 0.60}, {15, 0.70}});
    // The same quiet zone falling plainly from 0.82 to 0.70 towards the
    // bar: no valley, ERN 0.
    auto slope = with_left_quiet(w, {{20, 0.82}, {10, 0.76}, {10, 0.70}});
    // A's first bar (element 11, 10 samples: wide) at 0.08 with a void up
    // to 0.30 and then 0.20 up to its trailing edge: peak 0.30 over Rb
    // 0.08, ERN 0.22 (not the 0.10 above its lower side).
    auto bar_void = with_left_quiet(w, {{40, 0.82}});
    bar_void[11] = {{3, 0.08}, {2, 0.30}, {5, 0.20}};
    static const known_answer rows[] = {
        {"dip with a lower shoulder", runs(dip), VERIFY_CODE39, VERIFY_P_DEFECTS, 0.22 / 0.74, 1.0},
        {"plain slope", runs(slope), VERIFY_CODE39, VERIFY_P_DEFECTS, 0.0, 4.0},
        {"void with a lower side", runs(bar_void), VERIFY_CODE39, VERIFY_P_DEFECTS, 0.22 / 0.74, 1.0},
    };
    check(rows, std::size(rows));
}

TEST(VerifyConformance, OnlyTheSymbolAndItsRequiredQuietZonesAreMeasured) {
    // Code 39 "*A*" at X = 4 with 160 samples (40 X) of quiet zone on the
    // left: the analysed region begins 10 X = 40 samples before the first
    // bar. A dip to 0.46 (ERN 0.36 of SC 0.77) 25 X before the symbol lies
    // outside it: Defects 0, 4.0 (over the whole profile 0.47, 0.0). Inside
    // the required 10 X, 5 X before the symbol, it counts.
    const std::vector<int> w = code39("A", 4, 10, 160);
    auto far_dip = with_left_quiet(w, {{60, 0.82}, {4, 0.46}, {96, 0.82}}, 0.05);
    auto near_dip = with_left_quiet(w, {{140, 0.82}, {4, 0.46}, {16, 0.82}}, 0.05);
    // Glare of 0.99 there: Rmax stays 0.82 (SC 0.77); with a narrow space
    // of A (element 12) at 0.60, ECmin 0.55 and MOD 0.55/0.77 = 0.714, 4.0
    // (over the whole profile SC 0.94 and MOD 0.585: 2.9).
    auto glare = with_left_quiet(w, {{60, 0.82}, {4, 0.99}, {96, 0.82}}, 0.05);
    glare[12] = {{4, 0.60}};
    static const known_answer rows[] = {
        {"dip 25 X away", runs(far_dip), VERIFY_CODE39, VERIFY_P_DEFECTS, 0.0, 4.0},
        {"dip 5 X away", runs(near_dip), VERIFY_CODE39, VERIFY_P_DEFECTS, 0.36 / 0.77, 0.0},
        {"glare 25 X away: SC", runs(glare), VERIFY_CODE39, VERIFY_P_SC, 0.77, 4.0},
        {"glare 25 X away: MOD", runs(glare), VERIFY_CODE39, VERIFY_P_MOD, 0.55 / 0.77, 4.0},
    };
    check(rows, std::size(rows));
}

// Checks the quiet-zone value and grade and the decodability of a scan.
struct read_answer {
    const char *what;
    std::vector<int> widths;
    verify_options_t options;
    std::string symbol; // "" must not decode
    double decodability, decodability_grade;
    double quiet, quiet_grade;
    double module;
    const char *failure;
};

void check(const read_answer *rows, size_t count) {
    for (size_t k = 0; k < count; k++) {
        const read_answer &r = rows[k];
        SCOPED_TRACE("row " + std::to_string(k) + ": " + r.what);
        auto scan = grade(draw(r.widths), &r.options);
        EXPECT_EQ(symbol_of(*scan), r.symbol) << scan->failure;
        if (r.symbol.empty()) {
            EXPECT_NE(std::string(scan->failure).find(r.failure), std::string::npos) << scan->failure;
            continue;
        }
        EXPECT_NEAR(scan->param[VERIFY_P_DECODABILITY].value, r.decodability, 1e-9);
        EXPECT_DOUBLE_EQ(scan->param[VERIFY_P_DECODABILITY].grade, r.decodability_grade);
        EXPECT_NEAR(scan->param[VERIFY_P_QUIET_ZONE].value, r.quiet, 1e-9);
        EXPECT_DOUBLE_EQ(scan->param[VERIFY_P_QUIET_ZONE].grade, r.quiet_grade);
        EXPECT_NEAR(scan->module, r.module, 1e-9);
    }
}

// Codabar "A1B": bars and spaces of the given widths, gaps of `gap`, quiet
// zones of `quiet`.
std::vector<int> codabar_a1b(int narrow_bar, int wide_bar, int narrow_space, int wide_space, int gap,
                             int quiet) {
    static const char *const chars[] = {"nnwwnwn", "nnnnwwn", "nwnwnnw"}; // A, 1, B
    std::vector<int> w = {quiet};
    for (size_t c = 0; c < 3; c++) {
        if (c > 0)
            w.push_back(gap);
        for (int e = 0; e < 7; e++) {
            bool wide = chars[c][e] == 'w', bar = e % 2 == 0;
            w.push_back(bar ? (wide ? wide_bar : narrow_bar) : (wide ? wide_space : narrow_space));
        }
    }
    w.push_back(quiet);
    return w;
}

// Interleaved 2 of 5 "12" with bars and spaces of the given widths.
std::vector<int> itf_12(int narrow_bar, int wide_bar, int narrow_space, int wide_space, int quiet) {
    const char *bars = "wnnnw", *spaces = "nwnnw"; // 1 in the bars, 2 in the spaces
    std::vector<int> w = {quiet, narrow_bar, narrow_space, narrow_bar, narrow_space};
    for (int e = 0; e < 5; e++) {
        w.push_back(bars[e] == 'w' ? wide_bar : narrow_bar);
        w.push_back(spaces[e] == 'w' ? wide_space : narrow_space);
    }
    w.insert(w.end(), {wide_bar, narrow_space, narrow_bar, quiet});
    return w;
}

TEST(VerifyConformance, XFromTheSymbolsStructure) {
    // Code 39 "*AB*" at X = 4 (wide 10) with quiet zones of exactly 10 X,
    // 40 samples, and A's second bar (element 13, narrow) printed 6 wide.
    // Each character's X is its width over 6 + 3N; the median of the four
    // leaves A's out: X = 54 / 13.5 = 4, the quiet zones measure 1.0 and
    // pass. (The mean of the characters' narrow means, 4.083, would make
    // them 0.98 and fail.) A's own threshold: narrow mean 13/3, RT 43/6,
    // K 7/6 over 17/6: V 7/17, 2.3.
    std::vector<int> wide_bar = code39("AB");
    wide_bar[13] = 6;
    // Codabar "A1B" at X = 10, N = 2, with a bar gain of 0.2 X: bars 12 and
    // 22, spaces and gaps 8 and 18, quiet zones of 100. Each character's
    // width less (bars - spaces) times its gain (2) over its modules, A's
    // (58 + 44 - 2) / (4 + 2 * 3) = 10: the quiet zones measure 1.0.
    // (Narrow means would give X 10.8 and 0.93.) Bars and spaces read apart
    // are perfect: V 1.0 (one threshold over the seven elements of "1":
    // narrow mean 10.4, wide 20, K 2.8 over 4.8, 0.58).
    std::vector<int> gain = codabar_a1b(12, 22, 8, 18, 8, 100);
    static const read_answer rows[] = {
        {"Code 39, one bar 1.5 X", wide_bar, only(VERIFY_CODE39), "]A0AB", 7.0 / 17, 2.3, 1.0, 4.0, 4, ""},
        {"Codabar, gain 0.2 X", gain, only(VERIFY_CODABAR), "]F0A1B", 1.0, 4.0, 1.0, 4.0, 10, ""},
    };
    check(rows, std::size(rows));
}

TEST(VerifyConformance, TwoWidthThresholdsOfEachSymbology) {
    // Interleaved 2 of 5 "12" at X = 4, N = 3, with a bar gain of 0.5 X:
    // bars 6 and 14, spaces 2 and 10. One threshold over the pair's ten
    // elements: narrow mean 4, wide mean 12, RT 8, K 2 over 4: V 0.5, 3.0.
    // (Bars and spaces read apart: 1.0.)
    std::vector<int> itf = itf_12(6, 14, 2, 10, 40);
    // Codabar "A1B", N = 2.5 at X = 10 with a gain of 0.2 X: bars 12 and
    // 27, spaces 8 and 23: V 1.0 (one threshold: narrow 10.4, wide 25, K
    // 5.3 over 7.3, 0.73).
    std::vector<int> codabar = codabar_a1b(12, 27, 8, 23, 8, 100);
    // Code 39 keeps one threshold over its nine elements: "*A*" with A's
    // first narrow space 5 wide: narrow mean 25/6, RT 85/12, K 25/12 over
    // 35/12: V 5/7.
    std::vector<int> code39_slack = code39("A");
    code39_slack[12] = 5;
    static const read_answer rows[] = {
        {"ITF, gain 0.5 X", itf, only(VERIFY_ITF), "]I012", 0.5, 3.0, 1.0, 4.0, 4, ""},
        {"Codabar, gain 0.2 X", codabar, only(VERIFY_CODABAR), "]F0A1B", 1.0, 4.0, 1.0, 4.0, 10, ""},
        {"Code 39, one slack space", code39_slack, only(VERIFY_CODE39), "]A0A", 5.0 / 7, 4.0, 1.0, 4.0, 4,
         ""},
    };
    check(rows, std::size(rows));
}

TEST(VerifyConformance, MarginalDecodesAreReportedWhereTheChecksAllowIt) {
    // Code 93 "A": start (111141), A (10: 211113), its checks C (10: A) and
    // K (10 + 2 * 10 = 30: U, 221121), stop (111141) and its termination
    // bar, at 10 samples a module. The first A's first bar printed 2.4
    // modules and its space 0.6: p stays 90, e1 = 30 is 3 modules, e2 = 6 +
    // 10 = 1.6 modules where 2 are meant: V = 1 - 2 * 0.4 = 0.2. It reads,
    // with Decodability graded 0.0 (once refused as too marginal): its two
    // check characters guard the data.
    std::vector<int> code93 = {100};
    for (char d : std::string("111141"
                              "211113"
                              "211113"
                              "221121"
                              "111141"
                              "1"))
        code93.push_back((d - '0') * 10);
    code93.push_back(100);
    code93[7] = 24;
    code93[8] = 6;
    // EAN-8 00000000 with its first digit (set A 3211: 30 20 10 10) drawn
    // 30 24 6 10: e1 = 5.4 modules, V 0.2. EAN/UPC refuses it.
    std::vector<int> ean8 = {70};
    const std::string ean8_modules = "101"
                                     "0001101"
                                     "0001101"
                                     "0001101"
                                     "0001101"
                                     "01010"
                                     "1110010"
                                     "1110010"
                                     "1110010"
                                     "1110010"
                                     "101";
    for (size_t k = 0; k < ean8_modules.size(); k++) {
        if (k == 0 || ean8_modules[k] != ean8_modules[k - 1])
            ean8.push_back(0);
        ean8.back() += 10;
    }
    ean8.push_back(70);
    ean8[5] = 24;
    ean8[6] = 6;
    // Code 128 "]C0" + "Hi": start B (211214), H (40: 231113), i (73:
    // 142112), check (104 + 40 + 2 * 73) % 103 = 84 (124112), stop
    // (2331112), at 10 samples a module. H's first bar printed 2.4 modules
    // (24) and its first space 2.6 (26): p stays 110, e1 = 50 is 5 modules,
    // e2 = 26 + 10 = 3.6 modules where 4 are meant: V = 1 - 2 * 0.4 = 0.2.
    // Code 128 refuses it: misread pairs of code set C meet both its checks.
    std::vector<int> hi = {100};
    for (char d : std::string("211214"
                              "231113"
                              "142112"
                              "124112"
                              "2331112"))
        hi.push_back((d - '0') * 10);
    hi.push_back(100);
    std::vector<int> marginal = hi;
    marginal[7] = 24; // H's first bar
    marginal[8] = 26; // H's first space
    static const read_answer rows[] = {
        {"Code 93 V 0.2", code93, only(VERIFY_CODE93), "]G0A", 0.2, 0.0, 1.0, 4.0, 10, ""},
        {"EAN-8 V 0.2", ean8, only(VERIFY_EAN_UPC), "", 0, 0, 0, 0, 0, "decodability 0.20 grades 0"},
        {"Code 128 clean", hi, only(VERIFY_CODE128), "]C0Hi", 1.0, 4.0, 1.0, 4.0, 10, ""},
        {"Code 128 V 0.2", marginal, only(VERIFY_CODE128), "", 0, 0, 0, 0, 0, "decodability 0.20 grades 0"},
    };
    check(rows, std::size(rows));
}

TEST(VerifyConformance, EanBarTestOverEightSeventhsOfAModule) {
    // EAN-8 11111115 at X = 10 with the first digit's bars 3 samples wider
    // (17 23 17 13): its bars measure 3.6 modules, 0.4 of a module from the
    // threshold 4: V = 0.4 / (8/7) = 0.35, graded 1 + 0.10/0.12 = 1.8 (over
    // one module 0.4, 2.2).
    std::vector<int> w = {70};
    const std::string modules = "101"
                                "0011001"
                                "0011001"
                                "0011001"
                                "0011001"
                                "01010"
                                "1100110"
                                "1100110"
                                "1100110"
                                "1001110"
                                "101";
    for (size_t k = 0; k < modules.size(); k++) {
        if (k == 0 || modules[k] != modules[k - 1])
            w.push_back(0);
        w.back() += 10;
    }
    w.push_back(70);
    w[4] = 17, w[5] = 23, w[6] = 17, w[7] = 13;
    static const read_answer rows[] = {
        {"EAN-8 bars 0.3 X wide", w, only(VERIFY_EAN_UPC), "]E411111115", 0.35, 1.8, 1.0, 4.0, 10, ""},
    };
    check(rows, std::size(rows));
}

TEST(VerifyConformance, Code39GapLimitByX) {
    // Code 39 "*AB*", element 20 the gap after A. At X = 4 samples of 0.1
    // mm (0.4 mm, from 0.254 mm) the limit is the larger of 3 X (1.2 mm)
    // and 1.346 mm: 13.46 samples; 13 passes, 14 fails (5.3 X, 21.2, would
    // pass it). At 0.05 mm a sample (X 0.2 mm) the limit is 5.3 X = 21.2.
    auto with_gap = [](int gap) {
        std::vector<int> w = code39("AB");
        w[20] = gap;
        return w;
    };
    auto at_scale = [](double mm) {
        verify_options_t o = only(VERIFY_CODE39);
        o.mm_per_sample = mm;
        return o;
    };
    static const read_answer rows[] = {
        {"0.4 mm, gap 13", with_gap(13), at_scale(0.1), "]A0AB", 1.0, 4.0, 1.0, 4.0, 4, ""},
        {"0.4 mm, gap 14", with_gap(14), at_scale(0.1), "", 0, 0, 0, 0, 0,
         "the gap after character 2 is too wide"},
        {"0.2 mm, gap 21", with_gap(21), at_scale(0.05), "]A0AB", 1.0, 4.0, 1.0, 4.0, 4, ""},
        {"0.2 mm, gap 22", with_gap(22), at_scale(0.05), "", 0, 0, 0, 0, 0,
         "the gap after character 2 is too wide"},
    };
    check(rows, std::size(rows));
}

} // namespace

namespace {

// A profile whose every edge falls on a sample at the midpoint of the
// adjoining bar and space: element k spans the samples from its edge to
// the next, the sample on an edge reading (bar + space) / 2, so the
// midpoint edges lie exactly on whole samples and each element measures
// its width exactly. The first element is a bar (a bearer bar or another
// mark beside the quiet zone). `levels` sets single samples apart.
std::vector<double> edges_on_samples(const std::vector<int> &widths, double bar, double space,
                                     const std::map<size_t, double> &levels = {}) {
    std::vector<double> r;
    for (size_t k = 0; k < widths.size(); k++) {
        if (k > 0)
            r.push_back((bar + space) / 2);
        r.insert(r.end(), (size_t)widths[k] - (k > 0 ? 1 : 0), k % 2 ? space : bar);
    }
    for (auto [at, level] : levels)
        r[at] = level;
    return r;
}

} // namespace

TEST(VerifyConformance, QuietZonesAtTheirMinimumBesideABearerBar) {
    // Interleaved 2 of 5 "12" at X = 50 (wide 150), between bearer bars of
    // 30 samples, bars 0.05 and spaces 0.95 (SC 0.90), every edge on a
    // sample of 0.50. The quiet zones are 10 X = 500 samples as printed,
    // 498 (0.996 of the minimum, 100 % as graded: it passes) or 495 (0.99,
    // 99 %: it fails).
    auto symbol = [](int quiet) {
        std::vector<int> w = itf_12(50, 150, 50, 150, quiet);
        w.insert(w.begin(), 30);
        w.push_back(30);
        return w;
    };
    // At exactly 500 the required zone ends on the bearer's edge sample
    // (0.50, a bar sample at GT 0.50): it lies on the edge, outside the
    // analysed region, and is no element of its own (as one, ECmin 0.45
    // and MOD 0.50 would grade 2.0).
    std::vector<double> exact = edges_on_samples(symbol(500), 0.05, 0.95);
    // At 498 the bearer's last two samples read 0.45, its blurred edge: X
    // is still 50, so the required 500 samples reach 2 samples into the
    // bearer. The region ends at the quiet zone's outer edge all the same
    // (sample 30 is the bearer's edge): measured there, the bearer's edge
    // would be an element of Rb 0.45, ECmin 0.50, MOD 0.556 graded as 56 %:
    // 2.6.
    std::vector<int> w498 = symbol(498);
    size_t right_edge = 0;
    for (size_t k = 0; k + 1 < w498.size(); k++)
        right_edge += (size_t)w498[k];
    std::vector<double> near = edges_on_samples(
        w498, 0.05, 0.95, {{28, 0.45}, {29, 0.45}, {right_edge + 1, 0.45}, {right_edge + 2, 0.45}});
    std::vector<double> short_zone = edges_on_samples(symbol(495), 0.05, 0.95);
    struct row {
        const char *what;
        std::vector<double> profile;
        double quiet, quiet_grade, mod, mod_grade;
    };
    const row rows[] = {
        {"10 X exactly", exact, 1.0, 4.0, 1.0, 4.0},
        {"9.96 X, the bearer's edge blurred", near, 0.996, 4.0, 1.0, 4.0},
        {"9.9 X", short_zone, 0.99, 0.0, 1.0, 4.0},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        const row &r = rows[k];
        SCOPED_TRACE("row " + std::to_string(k) + ": " + r.what);
        verify_options_t o = only(VERIFY_ITF);
        auto scan = grade(r.profile, &o);
        ASSERT_EQ(symbol_of(*scan), "]I012") << scan->failure;
        EXPECT_NEAR(scan->module, 50, 1e-9);
        EXPECT_NEAR(scan->param[VERIFY_P_QUIET_ZONE].value, r.quiet, 1e-9);
        EXPECT_DOUBLE_EQ(scan->param[VERIFY_P_QUIET_ZONE].grade, r.quiet_grade);
        for (int side = 0; side < 2; side++) // both sides alike
            EXPECT_EQ(scan->dimensions.quiet_ok[side], r.quiet_grade > 0 ? 1 : 0) << "side " << side;
        EXPECT_NEAR(scan->param[VERIFY_P_MOD].value, r.mod, 1e-9);
        EXPECT_DOUBLE_EQ(scan->param[VERIFY_P_MOD].grade, r.mod_grade);
        // A quiet zone that passes is the region's outer element; one short
        // of its minimum lets the region reach into the bearer.
        if (r.quiet_grade == 0)
            continue;
        ASSERT_GT(scan->element_count, 2);
        EXPECT_EQ(scan->element[0].bar, 0);
        EXPECT_EQ(scan->element[scan->element_count - 1].bar, 0);
    }
    // Of a symbol, a quiet zone passes where it passed on every scan.
    verify_options_t o = only(VERIFY_ITF);
    std::vector<verify_scan_t> scans(2);
    for (size_t with_short = 0; with_short < 2; with_short++) {
        verify_profile(exact.data(), exact.size(), &o, &scans[0]);
        const std::vector<double> &second = with_short ? short_zone : near;
        verify_profile(second.data(), second.size(), &o, &scans[1]);
        auto symbol = std::make_unique<verify_symbol_t>();
        ASSERT_EQ(verify_symbol(scans.data(), 2, &o, symbol.get()), VERIFY_OK);
        for (int side = 0; side < 2; side++)
            EXPECT_EQ(symbol->dimensions.quiet_ok[side], with_short ? 0 : 1)
                << (with_short ? "with" : "without") << " the short zone, side " << side;
    }
}
