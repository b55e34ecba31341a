// Requirements and the verdict in-process: the GS1 data rules (GTIN check
// digits cross-checked with python3-stdnum, element strings), --min-grade
// and --application as given, the quality band by X-dimension, and the
// verdict on measurements made up for each requirement's outcome.
#include <gtest/gtest.h>

#include <cstring>

#include "grading/applications.h"
#include "grading/gs1_data.h"
#include "grading/verdict.h"
#include "output/output.h"
#include "peers.h"
#include "support.h"

using namespace host;

namespace {

TEST(Gs1Data, GtinCheckDigitsAgreeWithStdnum) {
    REQUIRE_PEERS("python3-stdnum");
    // Right GTINs of every length, and each with its last digit changed.
    const char *right[] = {"96385074",       "036000291452",   "4006381333931",  "5012345678900",
                           "09501101530003", "10012345678902", "12345678901231", "00000000000000",
                           "73513537",       "9780306406157"};
    std::vector<std::string> cases;
    for (const char *g : right) {
        cases.push_back(g);
        std::string wrong = g;
        wrong.back() = (char)('0' + (wrong.back() - '0' + 3) % 10);
        cases.push_back(wrong);
    }
    std::string script =
        "from stdnum import ean\nimport sys\nfor g in sys.argv[1:]: print(int(ean.is_valid(g)))\n";
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), cases.begin(), cases.end());
    auto r = testsupport::run_program(argv, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE("row " + std::to_string(i) + ": " + cases[i]);
        bool stdnum_valid = r.out.substr(2 * i, 1) == "1";
        EXPECT_EQ(gs1::gtin(cases[i]).empty(), stdnum_valid) << gs1::gtin(cases[i]);
        EXPECT_EQ(stdnum_valid, i % 2 == 0); // the table is as meant
    }
    // Worked by hand: 501234567890: 5*1 + 0*3 + 1*1 + 2*3 + 3*1 + 4*3 + 5*1 + 6*3 +
    // 7*1 + 8*3 + 9*1 + 0*3 = 5+0+1+6+3+12+5+18+7+24+9+0 = 90, check 0.
    EXPECT_EQ(gs1::check_digit("501234567890"), '0');
    EXPECT_EQ(gs1::gtin("5012345678901"), "GTIN 5012345678901: check digit 1 where 0 is right");
    EXPECT_EQ(gs1::gtin("50123"), "GTIN '50123' is not 8, 12, 13 or 14 digits");
}

TEST(Gs1Data, ElementStrings) {
    struct row {
        const char *data; // GS is \x1d
        const char *finding;
    };
    static const row rows[] = {
        {"0109501101530003", ""},
        {"010950110153000317261231"
         "10\x1d",
         "(10) has no data"},
        {"01095011015300031726123110LOT42", ""},
        {"0109501101530003\x1d"
         "1726123110LOT42\x1d"
         "21S1",
         ""}, // a separator after a fixed field is allowed
        {"10LOT42\x1d"
         "0109501101530003",
         ""},
        {"00095011015300000", "(00) needs 18 characters, 15 follow"},
        {"00095011010000000018", ""}, // SSCC 09501101000000001 and its check digit 8
        {"00095011010000000014", "(00) 095011010000000014: check digit 4 where 8 is right"},
        {"0109501101530004", "(01) 09501101530004: check digit 4 where 3 is right"},
        {"010950110153000317261331", "(17) 261331 is not a date YYMMDD"},
        {"0109501101530003172612", "(17) needs 6 characters, 4 follow"},
        {"01095011015300031726120010ABC", ""}, // day 00: no day given
        {"3103000750", ""},                    // net weight 0.750 kg
        {"310300075A", "(3103) '00075A' is not all digits"},
        {"4140950110153007", ""}, // GLN 095011015300 and its check digit 7
        {"4140950110153001", "(414) 0950110153001: check digit 1 where 7 is right"},
        {"10"
         "ABCDEFGHIJKLMNOPQRSTU",
         "(10) holds 21 characters, at most 20 allowed"},
        {"10AB~C", "(10) 'AB~C' holds a character outside the GS1 set"},
        {"2612345", "unknown application identifier at '2612'"},
        {"0109501101530003\x1d", "the data ends on a separator"},
        {"", "no element string"},
    };
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(gs1::element_strings(rows[i].data), rows[i].finding);
    }
}

TEST(Gs1Data, EachApplicationsSymbolRule) {
    struct row {
        gs1::finding (*rule)(const std::string &);
        const char *symbol;
        const char *finding;
    };
    static const row rows[] = {
        {gs1::retail_symbol, "]E05012345678900", ""},
        {gs1::retail_symbol, "]E05012345678901", "GTIN 5012345678901: check digit 1 where 0 is right"},
        {gs1::retail_symbol, "]E496385074", ""},
        {gs1::retail_symbol, "]E3501234567890012", ""},
        {gs1::retail_symbol, "]E3501234567890012345", ""},
        {gs1::retail_symbol, "]E35012345678900123",
         "]E3 data '5012345678900123' is not 13 digits and a 2- or "
         "5-digit add-on"},
        {gs1::retail_symbol, "]A0KESTREL", "identifier ]A0 is not EAN/UPC (]E0, ]E3 or ]E4)"},
        {gs1::itf14_symbol, "]I112345678901231", ""},
        {gs1::itf14_symbol, "]I012345678901234", "GTIN 12345678901234: check digit 4 where 1 is right"},
        {gs1::itf14_symbol, "]I31234567890123", ""},
        {gs1::itf14_symbol, "]I0123456", "ITF data of 6 digits, not the 14 of ITF-14"},
        {gs1::gs1_128_symbol, "]C10109501101530003", ""},
        {gs1::gs1_128_symbol, "]C00109501101530003",
         "identifier ]C0 is not GS1-128 (]C1: FNC1 in the first place)"},
        {gs1::databar_symbol, "]e00109501101530003", ""},
        {gs1::databar_symbol, "]e00209501101530003",
         "DataBar data '0209501101530003' is not (01) and a GTIN-14"},
    };
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE("row " + std::to_string(i) + ": " + rows[i].symbol);
        EXPECT_EQ(rows[i].rule(rows[i].symbol), rows[i].finding);
    }
}

TEST(Requirements, MinGradeAndApplicationAsGiven) {
    struct row {
        std::vector<std::string> args;
        bool taken;
        double grade; // -1: none
        const char *application;
    };
    static const row rows[] = {
        {{"--min-grade", "1.5"}, true, 1.5, nullptr},
        {{"--min-grade", "B"}, true, 2.5, nullptr},
        {{"--min-grade", "a"}, true, 3.5, nullptr},
        {{"--min-grade", "0"}, true, 0, nullptr},
        {{"--min-grade", "4.0"}, true, 4, nullptr},
        {{"--min-grade", "F"}, true, 0, nullptr},
        {{"--min-grade", "1.55"}, false, -1, nullptr},
        {{"--min-grade", "4.1"}, false, -1, nullptr},
        {{"--min-grade", "-0.5"}, false, -1, nullptr},
        {{"--min-grade", "E"}, false, -1, nullptr},
        {{"--min-grade", ""}, false, -1, nullptr},
        {{"--application", "gs1-itf14"}, true, -1, "gs1-itf14"},
        {{"--application", "gs1-itf14", "--min-grade", "2.5"}, true, 2.5, "gs1-itf14"},
        {{"--application", "GS1-128"}, false, -1, nullptr},
        {{}, true, -1, nullptr},
    };
    option_group options = combine({requirement_options});
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE("row " + std::to_string(i));
        parsed_args args;
        std::string error;
        ASSERT_TRUE(parse_args(options, rows[i].args, args, error)) << error;
        requirements req;
        EXPECT_EQ(take_requirements(args, req, error), rows[i].taken) << error;
        if (!rows[i].taken)
            continue;
        EXPECT_EQ(req.min_grade.has_value(), rows[i].grade >= 0);
        if (req.min_grade) {
            EXPECT_EQ(*req.min_grade, rows[i].grade);
        }
        EXPECT_EQ(req.application ? std::string(req.application->name) : "",
                  rows[i].application ? rows[i].application : "");
    }
}

TEST(Requirements, QualityBandByXDimension) {
    const application_preset *itf = find_application("gs1-itf14");
    ASSERT_NE(itf, nullptr);
    struct row {
        double x_mm;
        double grade;
        int aperture;
    };
    static const row rows[] = {{0, 1.5, 10},     {0.495, 1.5, 10}, {0.634, 1.5, 10}, {0.6346, 0.5, 20},
                               {0.635, 0.5, 20}, {1.016, 0.5, 20}, {0.3, 1.5, 10}};
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(band_of(*itf, rows[i].x_mm).grade, rows[i].grade);
        EXPECT_EQ(band_of(*itf, rows[i].x_mm).aperture, rows[i].aperture);
    }
    EXPECT_TRUE(bands_differ(*itf));
    EXPECT_FALSE(bands_differ(*find_application("gs1-retail")));
    // Every preset: a range that makes sense and the light GS1 asks for.
    for (const auto &p : application_presets()) {
        SCOPED_TRACE(p.name);
        EXPECT_LT(p.x_min_mm, p.x_max_mm);
        EXPECT_LE(p.x_min_mm, p.x_target_mm);
        EXPECT_LE(p.x_target_mm, p.x_max_mm);
        EXPECT_EQ(p.light_nm, 660);
        EXPECT_NE(applications_help().find(std::string(p.name) + "  "), std::string::npos);
    }
}

// A decoded symbol over `scans` scans, graded `grade`.
verify_symbol_t symbol_of(const char *decoded, int symbology, double grade, int scans, double x_mm,
                          bool consistent = true) {
    verify_symbol_t s{};
    s.scans = scans;
    s.decoded_scans = decoded ? scans : 0;
    s.consistent = consistent;
    s.grade = grade;
    s.symbology = decoded ? symbology : VERIFY_NONE;
    if (decoded) {
        snprintf(s.symbol, sizeof s.symbol, "%s", decoded);
        s.symbol_length = (int)strlen(decoded);
    }
    s.x_mm = x_mm;
    return s;
}

std::string names_with(const verdict &v, outcome o) {
    std::string names;
    for (const auto &c : v.checks)
        if (c.result == o)
            names += (names.empty() ? "" : ",") + c.requirement;
    return names;
}

TEST(Verdict, EachRequirementMetFailedOrNotChecked) {
    struct row {
        const char *application; // nullptr: --min-grade alone
        double min_grade;        // -1: none
        verify_symbol_t symbol;
        bool calibrated;
        int light, aperture;
        verdict_state state;
        const char *failed;
        const char *not_checked;
    };
    const verify_symbol_t ean = symbol_of("]E05012345678900", VERIFY_EAN_UPC, 2.0, 10, 0.33);
    const row rows[] = {
        {"gs1-retail", -1, ean, true, 660, 6, verdict_state::pass, "", ""},
        {"gs1-retail", 2.5, ean, true, 660, 6, verdict_state::fail, "symbol grade", ""},
        {"gs1-retail", 1.0, ean, true, 660, 6, verdict_state::pass, "", ""}, // the preset's 1.5 stands
        {"gs1-retail", -1, symbol_of("]E05012345678900", VERIFY_EAN_UPC, 1.4, 10, 0.33), true, 660, 6,
         verdict_state::fail, "symbol grade", ""},
        {"gs1-retail", -1, ean, false, 660, 6, verdict_state::not_checked, "", "calibration"},
        {"gs1-retail", -1, symbol_of("]E05012345678900", VERIFY_EAN_UPC, 2.0, 9, 0.33), true, 660, 6,
         verdict_state::not_checked, "", "scans"},
        {"gs1-retail", -1, ean, true, 0, 0, verdict_state::not_checked, "", "aperture,light"},
        {"gs1-retail", -1, ean, true, 650, 6, verdict_state::pass, "", ""},
        {"gs1-retail", -1, ean, true, 671, 6, verdict_state::fail, "light", ""},
        {"gs1-retail", -1, ean, true, VERIFY_WHITE_LIGHT, 6, verdict_state::fail, "light", ""},
        {"gs1-retail", -1, symbol_of("]E05012345678900", VERIFY_EAN_UPC, 2.0, 10, 0), true, 660, 6,
         verdict_state::not_checked, "", "X-dimension"},
        {"gs1-retail", -1, symbol_of("]E05012345678900", VERIFY_EAN_UPC, 2.0, 10, 0.2644), true, 660, 6,
         verdict_state::pass, "", ""}, // 0.264 to the thousandth
        {"gs1-retail", -1, symbol_of("]E05012345678900", VERIFY_EAN_UPC, 2.0, 10, 0.2634), true, 660, 6,
         verdict_state::fail, "X-dimension", ""},
        {"gs1-retail", -1, symbol_of("]E05012345678901", VERIFY_EAN_UPC, 2.0, 10, 0.33), true, 660, 6,
         verdict_state::fail, "data", ""},
        {"gs1-retail", -1, symbol_of(nullptr, 0, 0.0, 10, 0), true, 660, 6, verdict_state::fail,
         "symbology,data,symbol grade", "X-dimension"},
        {"gs1-retail", -1, symbol_of("]E05012345678900", VERIFY_EAN_UPC, 0.0, 10, 0.33, false), true, 660, 6,
         verdict_state::fail, "data,symbol grade", ""},
        {"gs1-itf14", -1, symbol_of("]I112345678901231", VERIFY_ITF, 1.0, 10, 0.7), true, 660, 20,
         verdict_state::pass, "", ""},
        {"gs1-itf14", -1, symbol_of("]I112345678901231", VERIFY_ITF, 1.0, 10, 0.5), true, 660, 10,
         verdict_state::fail, "symbol grade", ""},
        {"gs1-itf14", -1, symbol_of("]I112345678901231", VERIFY_ITF, 1.0, 10, 0), true, 660, 20,
         verdict_state::fail, "symbol grade", "X-dimension,aperture"},
        {nullptr, 1.5, ean, true, 0, 0, verdict_state::pass, "", ""}, // a grade alone asks nothing more
        {nullptr, 2.1, ean, true, 660, 6, verdict_state::fail, "symbol grade", ""},
        {nullptr, -1, ean, false, 0, 0, verdict_state::none, "", ""},
    };
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE("row " + std::to_string(i));
        const row &w = rows[i];
        requirements req;
        if (w.application)
            req.application = find_application(w.application);
        if (w.min_grade >= 0)
            req.min_grade = w.min_grade;
        measurement m;
        m.symbol = &w.symbol;
        m.calibrated = w.calibrated;
        m.light_nm = w.light;
        m.aperture = w.aperture;
        m.x_mm = w.symbol.x_mm;
        verdict v = judge(req, m);
        EXPECT_EQ(v.state, w.state) << verdict_state_name(v.state);
        EXPECT_EQ(names_with(v, outcome::failed), w.failed);
        EXPECT_EQ(names_with(v, outcome::not_checked), w.not_checked);
        int status = w.state == verdict_state::fail          ? status_not_met
                     : w.state == verdict_state::not_checked ? status_not_checked
                                                             : status_done;
        EXPECT_EQ(verdict_status(v), status);
        // Every requirement judged has its sentence.
        for (const auto &c : v.checks)
            EXPECT_FALSE(c.text.empty()) << c.requirement;
    }
}

} // namespace
