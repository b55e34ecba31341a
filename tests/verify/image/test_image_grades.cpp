// Grades on images: degraded by known amounts they fall the right way, the
// aperture smooths a defect smaller than itself and follows the file's
// resolution, a card calibration sets the reflectance scale, a label's two
// symbols are both graded and a blank image holds none.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../peer_harness.h"
#include "calibration_file.h"
#include "image_file.h"
#include "image_test.h"
#include "peers.h"
#include "support.h"

namespace {

using imagetest::grey_image;

constexpr double x_mm = 0.33;

// Code 128 at 5 pixels per module, the clean reference of the degradations.
grey_image code128(const testsupport::temp_dir &dir, double scale = 2.5) {
    std::string path = dir.file("code128.png");
    if (!imagetest::zint_png({"-b", "CODE128", "--notext"}, "Kestrel-2025", scale, path))
        return {};
    return imagetest::load(path);
}

const verify_image_symbol_t &only_symbol(const verify_image_result_t &r) {
    EXPECT_EQ(r.symbol_count, 1) << r.note;
    return r.symbol[0];
}

double mean_value(const verify_image_result_t &r, int parameter) {
    return r.symbol[0].grade.mean[parameter].value;
}

// Adds Gaussian noise of a standard deviation in grey levels.
grey_image noisy(const grey_image &image, double sigma) {
    grey_image out = image;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, sigma);
    for (uint8_t &p : out.pixels)
        p = (uint8_t)std::lround(std::clamp(p + noise(random), 0.0, 255.0));
    return out;
}

// Paints a disc of grey `level`.
void spot(grey_image &image, double cx, double cy, double diameter, uint8_t level) {
    double r = diameter / 2;
    for (int y = (int)(cy - r) - 1; y <= (int)(cy + r) + 1; y++)
        for (int x = (int)(cx - r) - 1; x <= (int)(cx + r) + 1; x++)
            if (x >= 0 && y >= 0 && x < image.width && y < image.height && std::hypot(x - cx, y - cy) <= r)
                image.at(x, y) = level;
}

// Every bar grown by `pixels` on each side (ink spread).
grey_image widened(const grey_image &image, int pixels) {
    grey_image out = image;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            for (int d = -pixels; d <= pixels; d++)
                if (x + d >= 0 && x + d < image.width && image.at(x + d, y) < 128)
                    out.at(x, y) = std::min(out.at(x, y), image.at(x + d, y));
    return out;
}

struct degradation {
    const char *name;
    const char *symbology; // zint's
    double scale;          // zint's: 2.5 draws 5 pixels per module
    grey_image (*apply)(const grey_image &);
    int parameter; // the parameter that must move
    bool rises;    // its value rises (Defects) or falls (the others)
    double by;     // at least this much, and its grade below 4
};

const degradation degradations[] = {
    {"contrast lowered", "CODE128", 2.5, [](const grey_image &i) { return imagetest::remapped(i, 90, 190); },
     VERIFY_P_SC, false, 0.5},
    {"blur of 0.35 X", "CODE128", 2.5, [](const grey_image &i) { return imagetest::blurred(i, 1.75); },
     VERIFY_P_MOD, false, 0.2},
    {"noise", "CODE128", 2.5, [](const grey_image &i) { return noisy(i, 60); }, VERIFY_P_DEFECTS, true, 0.1},
    // Bars a pixel wider on each side at 10 pixels a module, 0.2 X in all:
    // two-width characters lose their margin (an (n,k) symbology's
    // edge-to-similar-edge widths do not see it). zint's Code 39 is 2:1, so
    // a character of two wide bars and a wide space has narrow bars of 1.2
    // X, wide bars 2.2, narrow spaces 0.8 and its wide space 1.8: wide mean
    // 6.2/3, narrow mean 1, RT 1.533, K 0.267 over 0.533, V 0.5 (from 1.0).
    // (At 5 pixels a module the same pixel is 0.4 X in all: V 0.06, a
    // reading too marginal to trust.)
    {"bars widened by 0.2 X", "CODE39", 5, [](const grey_image &i) { return widened(i, 1); },
     VERIFY_P_DECODABILITY, false, 0.4},
};

TEST(ImageGrades, GradesFallTheRightWayOnDegradedImages) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    for (size_t k = 0; k < std::size(degradations); k++) {
        const degradation &d = degradations[k];
        double dpi = imagetest::dpi_for(2 * d.scale, x_mm);
        ASSERT_TRUE(
            imagetest::zint_png({"-b", d.symbology, "--notext"}, "KESTREL", d.scale, dir.file("clean.png")));
        grey_image clean = imagetest::load(dir.file("clean.png"));
        auto reference = imagetest::grade(clean, dpi);
        ASSERT_EQ(only_symbol(*reference).grade.grade, 4.0) << "row " << k;
        auto result = imagetest::grade(d.apply(clean), dpi);
        const verify_image_symbol_t &s = only_symbol(*result);
        EXPECT_EQ(s.grade.decoded_scans, s.line_count) << "row " << k << " " << d.name;
        double before = mean_value(*reference, d.parameter), after = mean_value(*result, d.parameter);
        if (d.rises)
            EXPECT_GE(after - before, d.by)
                << "row " << k << " " << d.name << ": " << before << " -> " << after;
        else
            EXPECT_GE(before - after, d.by)
                << "row " << k << " " << d.name << ": " << before << " -> " << after;
        EXPECT_LT(s.grade.mean[d.parameter].grade, 4.0) << "row " << k << " " << d.name;
    }
}

// A grey spot on every scan line, in the middle of the left quiet zone:
// not dark enough to be taken for a bar, a dip in the space.
grey_image spotted(const grey_image &image, const verify_image_symbol_t &s, double diameter) {
    grey_image out = image;
    for (int k = 0; k < s.line_count; k++)
        spot(out, s.corner[0].x - 5 * s.module, s.line[k].start.y, diameter, 150);
    return out;
}

TEST(ImageGrades, APrintedSpotRaisesDefectsAndTheApertureSmoothsASmallerOne) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    grey_image clean = code128(dir);
    double dpi = imagetest::dpi_for(5, x_mm);
    auto reference = imagetest::grade(clean, dpi);
    const verify_image_symbol_t &s = only_symbol(*reference);
    // A spot of 0.13 mm (2 pixels) 0.41 deep: through the aperture 03 (0.076
    // mm, 1.2 pixels) almost at full depth, through 20 (0.508 mm, 7.7 pixels)
    // a fifteenth of it.
    grey_image image = spotted(clean, s, 2);
    verify_image_options_t small{}, large{};
    small.grade.aperture = 3;
    large.grade.aperture = 20;
    auto through_small = imagetest::grade(image, dpi, small);
    auto through_large = imagetest::grade(image, dpi, large);
    auto clean_large = imagetest::grade(clean, dpi, large);
    double defects_small = mean_value(*through_small, VERIFY_P_DEFECTS);
    double defects_large = mean_value(*through_large, VERIFY_P_DEFECTS);
    EXPECT_GT(defects_small, 0.25) << "the spot through the small aperture";
    EXPECT_LT(only_symbol(*through_small).grade.mean[VERIFY_P_DEFECTS].grade, 2.0);
    EXPECT_LT(defects_large, 0.1) << "the spot through the large aperture";
    EXPECT_LT(defects_large - mean_value(*clean_large, VERIFY_P_DEFECTS), 0.08);
    EXPECT_EQ(only_symbol(*through_large).grade.mean[VERIFY_P_DEFECTS].grade, 4.0);
    EXPECT_NEAR(only_symbol(*through_small).aperture, 3 * dpi / 1000, 1e-9);
    EXPECT_NEAR(only_symbol(*through_large).aperture, 20 * dpi / 1000, 1e-9);
    EXPECT_STREQ(only_symbol(*through_large).grade.notation + 3, "/20/?");
}

TEST(ImageGrades, TheApertureFollowsTheFilesResolution) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    // The same symbol at 300 and 600 dpi (X = 0.339 mm), blurred alike on
    // paper (0.12 mm), written with its resolution in the file's pHYs.
    double grades[2], apertures[2];
    const double dpis[2] = {300, 600};
    for (int k = 0; k < 2; k++) {
        std::string drawn = dir.file("drawn" + std::to_string(k) + ".png"), file = dir.file("file.png");
        ASSERT_TRUE(imagetest::zint_png({"-b", "CODE128", "--notext"}, "SAME-SYMBOL", 2.0 * (k + 1), drawn));
        grey_image image = imagetest::blurred(imagetest::load(drawn), 0.12 / 25.4 * dpis[k]);
        imagetest::write_png(file, image, dpis[k]);
        imageio::image read;
        std::string error;
        ASSERT_TRUE(imageio::load_image(file, imageio::channel::red, read, error)) << error;
        EXPECT_NEAR(read.dpi(), dpis[k], 0.05) << "pHYs counts pixels per metre";
        auto result = std::make_unique<verify_image_result_t>();
        verify_image_t view = read.view();
        ASSERT_EQ(verify_image(&view, nullptr, result.get()), VERIFY_OK);
        EXPECT_EQ(result->physical, 1);
        grades[k] = only_symbol(*result).grade.grade;
        apertures[k] = only_symbol(*result).aperture;
        EXPECT_EQ(only_symbol(*result).grade.aperture, 10) << "X of 0.339 mm takes the aperture 10";
    }
    EXPECT_NEAR(apertures[1] / apertures[0], 2.0, 1e-6);
    EXPECT_LT(grades[0], 4.0) << "the blur shows";
    // Grades of one decimal: 0.2 apart at most, as the decimals compare.
    EXPECT_LE(std::lround(10 * std::fabs(grades[0] - grades[1])), 2)
        << grades[0] << " at 300 dpi, " << grades[1] << " at 600";
}

TEST(ImageGrades, WithoutAResolutionTheApertureFollowsX) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    auto result = imagetest::grade(code128(dir), 0);
    const verify_image_symbol_t &s = only_symbol(*result);
    EXPECT_EQ(result->physical, 0);
    EXPECT_NEAR(s.aperture, 0.8 * s.module, 1e-9);
    EXPECT_STREQ(s.grade.notation, "4.0/0.8X/?");
    EXPECT_EQ(s.grade.x_mm, 0.0);
}

TEST(ImageGrades, ACardCalibrationSetsRminAndRmaxToTheCardsValues) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    // The card: a dark patch of grey 30 beside a light one of grey 200,
    // stated as reflectances 0.04 and 0.82; the symbol printed in the same inks.
    grey_image card = imagetest::filled(200, 100, [](int x, int) -> uint8_t { return x < 100 ? 30 : 200; });
    verify_image_t card_view = card.view();
    verify_calibration_t calibration;
    ASSERT_EQ(verify_image_calibrate(&card_view, nullptr, 0.04, 0.82, &calibration), VERIFY_OK);
    EXPECT_NEAR(calibration.light[0], 30 / 255.0, 1e-6);
    EXPECT_NEAR(calibration.light[1], 200 / 255.0, 1e-6);

    // Saved and read back as a user would reuse it.
    std::string error;
    ASSERT_TRUE(imageio::save_calibration(dir.file("card.cal"), calibration, error)) << error;
    verify_calibration_t reused{};
    ASSERT_TRUE(imageio::load_calibration(dir.file("card.cal"), reused, error)) << error;

    grey_image symbol = imagetest::remapped(code128(dir), 30, 200);
    double dpi = imagetest::dpi_for(5, x_mm);
    auto uncalibrated = imagetest::grade(symbol, dpi);
    EXPECT_EQ(uncalibrated->calibrated, 0);
    EXPECT_NEAR(mean_value(*uncalibrated, VERIFY_P_RMIN), 30 / 255.0, 0.005);
    EXPECT_NEAR(mean_value(*uncalibrated, VERIFY_P_SC), 170 / 255.0, 0.005);
    verify_image_options_t options{};
    options.calibrated = 1;
    options.calibration = reused;
    auto calibrated = imagetest::grade(symbol, dpi, options);
    EXPECT_EQ(calibrated->calibrated, 1);
    EXPECT_NEAR(mean_value(*calibrated, VERIFY_P_RMIN), 0.04, 0.005);
    EXPECT_NEAR(mean_value(*calibrated, VERIFY_P_RMIN) + mean_value(*calibrated, VERIFY_P_SC), 0.82, 0.005)
        << "Rmax";

    // A card without two patches calibrates nothing.
    grey_image flat = card;
    std::fill(flat.pixels.begin(), flat.pixels.end(), 120);
    verify_image_t flat_view = flat.view();
    EXPECT_EQ(verify_image_calibrate(&flat_view, nullptr, 0.04, 0.82, &calibration), VERIFY_ERR_ARGUMENT);
    EXPECT_EQ(verify_image_calibrate(&card_view, nullptr, 0.82, 0.04, &calibration), VERIFY_ERR_ARGUMENT)
        << "the dark patch's reflectance above the light one's";
}

TEST(ImageGrades, ALabelWithTwoSymbolsGivesTwoGradedSymbols) {
    REQUIRE_PEERS("zint", "ZXingReader");
    testsupport::temp_dir dir;
    std::string gs1 = dir.file("gs1.png"), ean = dir.file("ean.png");
    ASSERT_TRUE(imagetest::zint_png({"-b", "GS1_128"}, "[00]095011010000000014", 2, gs1));
    ASSERT_TRUE(imagetest::zint_png({"-b", "EANX"}, "590123412345", 2, ean));
    auto read = verifytest::zxing_read("Code128,EAN-13", {gs1, ean}, true);
    // A 1200 x 800 label: the EAN-13 at the top right, the GS1-128 below,
    // lines of text beside them.
    grey_image label;
    label.width = 1200;
    label.height = 800;
    label.pixels.assign(1200 * 800, 255);
    auto paste = [&](const grey_image &part, int x0, int y0) {
        for (int y = 0; y < part.height; y++)
            for (int x = 0; x < part.width; x++)
                label.at(x0 + x, y0 + y) = part.at(x, y);
    };
    paste(imagetest::load(ean), 700, 60);
    paste(imagetest::load(gs1), 40, 480);
    for (int line = 0; line < 8; line++) // text-like strokes
        for (int x = 40; x < 600; x += 7)
            spot(label, x, 80 + line * 40, 4, 0);
    auto result = imagetest::grade(label, imagetest::dpi_for(4, x_mm));
    ASSERT_EQ(result->symbol_count, 2) << result->note;
    std::vector<std::string> found;
    for (int k = 0; k < 2; k++) {
        const verify_image_symbol_t &s = result->symbol[k];
        found.emplace_back(s.grade.symbol, (size_t)s.grade.symbol_length);
        EXPECT_EQ(s.grade.grade, 4.0) << found.back() << ": " << s.grade.notation;
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found[0], read[gs1]);
    EXPECT_EQ(found[1], read[ean]);
}

// Symbols drawn as zint draws them by default for these symbologies,
// without quiet zones, the bars reaching the image's edges: each is found
// and graded at every scale, and its scan lines say that the quiet zone is
// missing, never that the image holds no symbol. (zint's Codabar at 3
// pixels a module was once reported as holding none.)
TEST(ImageGrades, ASymbolWithoutQuietZonesIsFoundAndItsQuietZoneFails) {
    REQUIRE_PEERS("zint");
    const struct {
        const char *symbology, *data;
    } kinds[] = {{"CODABAR", "A123456B"}, {"C25INTER", "12345678"}, {"CODE39", "KESTREL"}};
    const char *const scales[] = {"1", "1.5", "2", "2.5", "3"};
    testsupport::temp_dir dir;
    for (const auto &kind : kinds)
        for (const char *scale : scales) {
            std::string what = std::string(kind.symbology) + " at scale " + scale;
            std::string path = dir.file("edge.png");
            auto drawn =
                testsupport::run_program({"/usr/bin/env", "zint", "-b", kind.symbology,
                                          std::string("--scale=") + scale, "-d", kind.data, "-o", path});
            ASSERT_EQ(drawn.status, 0) << what << ": " << drawn.err;
            grey_image image = imagetest::load(path);
            ASSERT_LT(image.at(0, image.height / 3), 128) << what << ": the first bar is not at the edge";
            auto result = imagetest::grade(image, 0);
            ASSERT_EQ(result->symbol_count, 1) << what << ": " << result->note;
            const verify_image_symbol_t &s = result->symbol[0];
            ASSERT_GT(s.line_count, 0) << what;
            for (int line = 0; line < s.line_count; line++) {
                const verify_line_t &l = s.line[line];
                bool quiet_failed = l.decoded
                                        ? l.param[VERIFY_P_QUIET_ZONE].grade == 0
                                        : std::string(l.failure).find("quiet zone") != std::string::npos;
                EXPECT_TRUE(quiet_failed) << what << ", line " << line << ": " << l.failure;
            }
            EXPECT_EQ(s.grade.grade, 0.0) << what;
        }
}

TEST(ImageGrades, AnImageWithoutASymbolSaysSo) {
    struct row {
        const char *name;
        uint8_t (*pixel)(int x, int y);
        const char *note;
    };
    const row rows[] = {
        {"blank", [](int, int) -> uint8_t { return 255; }, "no symbol found: the image has no contrast"},
        {"grey", [](int, int) -> uint8_t { return 128; }, "no symbol found: the image has no contrast"},
        {"chequerboard", [](int x, int y) -> uint8_t { return ((x / 20 + y / 20) % 2) ? 255 : 0; },
         "no symbol found"},
        {"noise", [](int x, int y) -> uint8_t { return (uint8_t)((x * 7919 + y * 104729) % 251); },
         "no symbol found"},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        auto result = imagetest::grade(imagetest::filled(300, 200, rows[k].pixel), 300);
        EXPECT_EQ(result->symbol_count, 0) << "row " << k << " " << rows[k].name;
        EXPECT_EQ(std::string(result->note).rfind(rows[k].note, 0), 0u)
            << "row " << k << " " << rows[k].name << ": " << result->note;
    }
}

} // namespace
