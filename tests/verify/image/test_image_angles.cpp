// Symbols drawn by zint at 2, 3 and 5 pixels per module, turned by right
// angles and by odd ones: each is found once, decodes on every line to
// what ZXingReader reads from the unturned file, reads in the direction it
// was drawn, and grades 4.0 A at every right angle from 3 pixels per module.
// The sanitizer build runs a trimmed set.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../peer_harness.h"
#include "image_test.h"
#include "peers.h"
#include "support.h"

namespace {

// The symbologies, by their rows of the peer cross-check (zint's options,
// random data, ZXingReader's format and the form readings are compared in).
const char *const symbologies[] = {"EAN13", "UPCA",    "Code128", "GS1_128", "Code39",
                                   "ITF14", "Codabar", "Code93",  "DataBar"};

#ifdef KESTREL_TRIMMED_TESTS
const double scales[] = {1.5}; // zint's scale 1 draws 2 pixels per module
const double angles[] = {0, 90, 30};
#else
const double scales[] = {1, 1.5, 2.5};
const double angles[] = {0, 90, 180, 270, 5, 30, 63};
#endif

const verifytest::peer_case &row_named(const std::string &name) {
    for (const auto &c : verifytest::peer_cases())
        if (name == c.name)
            return c;
    throw std::runtime_error("no peer row " + name);
}

std::string comparable(const verifytest::peer_case &c, const std::string &symbol) {
    return c.comparable ? c.comparable(symbol) : symbol;
}

// The difference of two directions in degrees, -180..180.
double angle_difference(double a, double b) { return std::remainder(a - b, 360.0); }

class ImageAngles : public testing::TestWithParam<const char *> {};

TEST_P(ImageAngles, EverySymbolIsFoundReadAndGradedAtAnyRotation) {
    REQUIRE_PEERS("zint", "ZXingReader");
    const verifytest::peer_case &c = row_named(GetParam());
    testsupport::temp_dir dir;
    std::mt19937 random(2024);
    std::string data = c.random_data(random);
    std::vector<std::string> files;
    for (double scale : scales) {
        files.push_back(dir.file("symbol" + std::to_string((int)(scale * 2)) + ".png"));
        ASSERT_TRUE(imagetest::zint_png(c.zint, data, scale, files.back()));
    }
    verifytest::readings zxing = verifytest::zxing_read(c.zxing_format, files, true);
    for (size_t f = 0; f < files.size(); f++) {
        double per_module = 2 * scales[f];
        std::string expected = comparable(c, zxing[files[f]]);
        ASSERT_FALSE(expected.empty()) << "ZXingReader read nothing from " << files[f];
        imagetest::grey_image drawn = imagetest::load(files[f]);
        for (double angle : angles) {
            std::string row = std::string(c.name) + " data " + data + " at " + std::to_string(per_module) +
                              " px/module turned " + std::to_string((int)angle) + " degrees";
            imagetest::grey_image image = angle == 0 ? drawn : imagetest::rotated(drawn, angle);
            verify_image_options_t options{};
            options.grade = c.options;
            auto result = imagetest::grade(image, imagetest::dpi_for(per_module, 0.33), options);
            ASSERT_EQ(result->symbol_count, 1) << row << ": " << result->note;
            const verify_image_symbol_t &s = result->symbol[0];
            EXPECT_EQ(s.line_count, 10) << row;
            EXPECT_EQ(s.grade.decoded_scans, s.line_count) << row << ": " << s.line[0].failure;
            EXPECT_EQ(s.grade.consistent, 1) << row;
            EXPECT_EQ(comparable(c, std::string(s.grade.symbol, (size_t)s.grade.symbol_length)), expected)
                << row;
            // Read the way it was drawn: turning the image turns the lines.
            EXPECT_LT(std::fabs(angle_difference(s.angle, -angle)), 0.5) << row << ": lines at " << s.angle;
            EXPECT_NEAR(s.module, per_module, 0.1) << row;
            if (per_module >= 3 && std::fmod(angle, 90) == 0) {
                EXPECT_EQ(s.grade.grade, 4.0) << row << ": " << s.grade.notation;
                EXPECT_EQ(s.grade.letter, 'A') << row;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Symbologies, ImageAngles, testing::ValuesIn(symbologies),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });

// The outline of an unturned symbol: from the first bar's left edge to the
// last bar's right edge, over the height its bars share.
TEST(ImageOutline, TheOutlineHoldsTheBarsAndTheLinesReachPastTheQuietZones) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    ASSERT_TRUE(imagetest::zint_png({"-b", "CODE128", "--height=40"}, "OUTLINE", 1.5, dir.file("c.png")));
    imagetest::grey_image image = imagetest::load(dir.file("c.png"));
    auto result = imagetest::grade(image, 0);
    ASSERT_EQ(result->symbol_count, 1) << result->note;
    const verify_image_symbol_t &s = result->symbol[0];
    // zint: 10 modules of quiet zone on each side, bars 40 modules high from the top.
    double first = 30 - 0.5, last = image.width - 30 - 0.5;
    EXPECT_NEAR(s.corner[0].x, first, 0.5);
    EXPECT_NEAR(s.corner[1].x, first, 0.5);
    EXPECT_NEAR(s.corner[2].x, last, 0.5);
    EXPECT_NEAR(s.corner[3].x, last, 0.5);
    EXPECT_NEAR(s.bar_height, 120, 1.5);
    EXPECT_NEAR(std::fabs(s.corner[1].y - s.corner[0].y), 120, 1.5);
    for (int k = 0; k < s.line_count; k++) {
        const verify_line_t &l = s.line[k];
        EXPECT_LE(l.start.x, 0) << "line " << k; // the image's own edge: its quiet zone is all there is
        EXPECT_GE(l.end.x, image.width - 1) << "line " << k; // likewise
        EXPECT_NEAR(l.height, 0.1 + 0.08 * (k + 0.5), 1e-9) << "line " << k;
        double y = std::min(s.corner[0].y, s.corner[1].y) + l.height * s.bar_height;
        EXPECT_NEAR(l.start.y, y, 1.0) << "line " << k;
    }
}

} // namespace
