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

} // namespace
