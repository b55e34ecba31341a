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

} // namespace
