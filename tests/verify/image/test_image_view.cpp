// The image entry itself: views that describe no pixels and bad options are
// refused with the reason; strides, channels of colour pixels, bottom-up
// rows and 16-bit pixels give the same grades as plain grey; the transfer
// curve and the aperture's disc give their hand-computed values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include "image_test.h"
#include "peers.h"
#include "support.h"

namespace {

using imagetest::grey_image;

TEST(ImageView, ViewsAndOptionsThatDescribeNoImageAreRefusedWithTheReason) {
    // Sixteen zero bytes are exactly a 4 x 4 8-bit grey image, so every row below starts from a
    // view that describes real pixels and breaks it with a single change.
    static const uint8_t pixels[16] = {};
    struct row {
        const char *name;
        void (*change)(verify_image_t &, verify_image_options_t &);
        const char *reason;
    };
    // Each row pairs one change to the view or the options with a fragment of the note expected
    // back; the note is searched for the fragment, so the text around it may vary.
    const row rows[] = {
        {"no pixels", [](verify_image_t &v, verify_image_options_t &) { v.pixels = nullptr; },
         "no pixels given"},
        {"no width", [](verify_image_t &v, verify_image_options_t &) { v.width = 0; },
         "an image of 0 x 4 pixels"},
        {"negative height", [](verify_image_t &v, verify_image_options_t &) { v.height = -1; },
         "an image of 4 x -1"},
        {"too many pixels",
         [](verify_image_t &v, verify_image_options_t &) {
             // 65536 x 65536 is 4294967296 pixels, far past the 67108864 allowed; the expected
             // note names the pixel count rather than any stride.
             v.width = 65536;
             v.height = 65536;
             v.row_stride = 1;
         },
         "at most 67108864 pixels"},
        {"unknown format", [](verify_image_t &v, verify_image_options_t &) { v.format = 7; },
         "unknown pixel format 7"},
        {"pixel stride below a 16-bit pixel",
         [](verify_image_t &v, verify_image_options_t &) {
             // A 16-bit grey pixel needs two bytes, so a pixel stride of 1 would make neighbouring
             // pixels overlap.
             v.format = VERIFY_PIXEL_GREY16;
             v.pixel_stride = 1;
         },
         "a pixel stride of 1 bytes, less than a pixel"},
        {"row stride below a row", [](verify_image_t &v, verify_image_options_t &) { v.row_stride = 3; },
         "a row stride of 3 bytes, less than a row's 4"},
        {"resolution not a number", [](verify_image_t &v, verify_image_options_t &) { v.dpi = std::nan(""); },
         "the resolution is not a positive number"},
        {"negative resolution", [](verify_image_t &v, verify_image_options_t &) { v.dpi = -300; },
         "the resolution is not a positive number"},
        {"33 scan lines", [](verify_image_t &, verify_image_options_t &o) { o.scan_lines = 33; },
         "scan lines 33"},
        {"unknown transfer", [](verify_image_t &, verify_image_options_t &o) { o.transfer = 9; },
         "unknown transfer curve 9"},
        {"gamma 0",
         [](verify_image_t &, verify_image_options_t &o) {
             // Zero lies outside the range the expected note names, so a gamma transfer without a
             // usable exponent is refused rather than graded.
             o.transfer = VERIFY_TRANSFER_GAMMA;
             o.gamma = 0;
         },
         "a gamma outside 0 to 10"},
        {"calibration of one light",
         [](verify_image_t &, verify_image_options_t &o) {
             // Both patches are at light 0.5, so they give no span to map levels across, whatever
             // their measured levels are.
             o.calibrated = 1;
             o.calibration = {{0.5, 0.5}, {0.05, 0.8}};
         },
         "a calibration whose two patches have the same light"},
        {"calibration beyond 1",
         [](verify_image_t &, verify_image_options_t &o) {
             // The second patch's measured level of 1.8 is beyond the 0..1 range the note names.
             o.calibrated = 1;
             o.calibration = {{0.1, 0.9}, {0.05, 1.8}};
         },
         "a calibration level outside 0..1"},
        {"unknown check", [](verify_image_t &, verify_image_options_t &o) { o.grade.check = 7; },
         "unknown check option 7"},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        // Strides of 0 and a resolution of 0 are the defaults this view relies on; the last call
        // of this test grades the same view successfully.
        verify_image_t view{pixels, 4, 4, 0, 0, VERIFY_PIXEL_GREY8, 0};
        verify_image_options_t options{};
        rows[k].change(view, options);
        auto result = std::make_unique<verify_image_result_t>();
        // The count is set to a nonzero value first, so the check below proves a refused call
        // clears it rather than leaving it untouched.
        result->symbol_count = 5;
        EXPECT_EQ(verify_image(&view, &options, result.get()), VERIFY_ERR_ARGUMENT)
            << "row " << k << " " << rows[k].name;
        EXPECT_EQ(result->symbol_count, 0) << "row " << k;
        EXPECT_NE(std::string(result->note).find(rows[k].reason), std::string::npos)
            << "row " << k << " " << rows[k].name << ": " << result->note;
        // The line sampler is given the same broken view and options and must refuse them too, so
        // both entry points check their arguments alike.
        double profile[4];
        EXPECT_EQ(verify_image_line(&view, &options, {0, 0}, {3, 3}, 0, profile, 4), VERIFY_ERR_ARGUMENT)
            << "row " << k;
    }
    verify_image_t view{pixels, 4, 4, 0, 0, VERIFY_PIXEL_GREY8, 0};
    // Without a result there is nowhere to write a note, and the call still reports the argument
    // error.
    EXPECT_EQ(verify_image(&view, nullptr, nullptr), VERIFY_ERR_ARGUMENT);
    auto result = std::make_unique<verify_image_result_t>();
    // A missing view with a result present gets a specific note written into that result.
    EXPECT_EQ(verify_image(nullptr, nullptr, result.get()), VERIFY_ERR_ARGUMENT);
    EXPECT_STREQ(result->note, "no image given");
    // Null options are accepted here as defaults, and a 4 x 4 blank image grades to zero symbols
    // with VERIFY_OK.
    EXPECT_EQ(verify_image(&view, nullptr, result.get()), VERIFY_OK) << "a tiny blank image is no error";
    EXPECT_EQ(result->symbol_count, 0);
}

// Both results must hold exactly one symbol; the overall grade and the symbol text must match
// exactly, while each parameter's mean may differ by up to 1e-6.
void expect_same(const verify_image_result_t &a, const verify_image_result_t &b, const char *what) {
    ASSERT_EQ(a.symbol_count, 1) << a.note;
    ASSERT_EQ(b.symbol_count, 1) << what << ": " << b.note;
    const verify_symbol_t &x = a.symbol[0].grade, &y = b.symbol[0].grade;
    EXPECT_EQ(x.grade, y.grade) << what;
    EXPECT_EQ(std::string(x.symbol), std::string(y.symbol)) << what;
    for (int p = 0; p < VERIFY_PARAMETERS; p++)
        EXPECT_NEAR(x.mean[p].value, y.mean[p].value, 1e-6) << what << ": " << verify_parameter_name(p);
}

TEST(ImageView, StridesChannelsBottomUpRowsAndSixteenBitsGradeAlike) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    // The Code 39 symbol is blurred before grading so that edges fall between pixels; the
    // comparisons below then exercise interpolated values and not only pure black and white.
    ASSERT_TRUE(imagetest::zint_png({"-b", "CODE39"}, "STRIDES", 1.5, dir.file("s.png")));
    grey_image grey = imagetest::blurred(imagetest::load(dir.file("s.png")), 0.8);
    // The plain 8-bit grey view at 230 dpi sets the reference that every other layout below must
    // reproduce.
    auto reference = imagetest::grade(grey, 230);
    const int w = grey.width, h = grey.height;

    // The green byte of RGB pixels, rows padded by 5 bytes.
    std::vector<uint8_t> rgb((size_t)(3 * w + 5) * (size_t)h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &rgb[(size_t)y * (size_t)(3 * w + 5) + 3 * (size_t)x];
            // Red holds the inverse of the grey and blue a constant, so reading any byte other
            // than green would change the grades.
            p[0] = 255 - grey.at(x, y);
            p[1] = grey.at(x, y);
            p[2] = 17;
        }
    // The view starts one byte in, at the first green byte, and steps 3 bytes per pixel and 3w + 5
    // bytes per row.
    verify_image_t view{rgb.data() + 1, w, h, 3 * w + 5, 3, VERIFY_PIXEL_GREY8, 230};
    auto result = std::make_unique<verify_image_result_t>();
    ASSERT_EQ(verify_image(&view, nullptr, result.get()), VERIFY_OK);
    expect_same(*reference, *result, "the green channel of RGB");

    // Rows stored bottom up: the view starts at the last one and steps back.
    std::vector<uint8_t> flipped(grey.pixels.size());
    // Source row y is copied to storage row h - 1 - y, so the buffer holds the image upside down.
    for (int y = 0; y < h; y++)
        std::memcpy(&flipped[(size_t)(h - 1 - y) * (size_t)w], &grey.pixels[(size_t)y * (size_t)w],
                    (size_t)w);
    // The view starts at the last stored row, which holds grey row 0, and a row stride of -w walks
    // back through the buffer, so view row y reads grey row y.
    view = {flipped.data() + (size_t)(h - 1) * (size_t)w, w, h, -(ptrdiff_t)w, 0, VERIFY_PIXEL_GREY8, 230};
    ASSERT_EQ(verify_image(&view, nullptr, result.get()), VERIFY_OK);
    expect_same(*reference, *result, "bottom-up rows");

    // 16 bits: grey g as 257 g.
    std::vector<uint16_t> wide(grey.pixels.size());
    // Multiplying by 257 maps 0 to 0 and 255 to 65535, so g/255 equals 257g/65535 exactly; for
    // example 128 becomes 32896, the same fraction of full scale.
    for (size_t i = 0; i < wide.size(); i++)
        wide[i] = (uint16_t)(257 * grey.pixels[i]);
    view = {wide.data(), w, h, 0, 0, VERIFY_PIXEL_GREY16, 230};
    ASSERT_EQ(verify_image(&view, nullptr, result.get()), VERIFY_OK);
    expect_same(*reference, *result, "16-bit pixels");
}

// Every value of two results alike (their structures' padding aside).
void expect_identical(const verify_image_result_t &a, const verify_image_result_t &b,
                      const std::string &what) {
    // These comparisons are exact, not approximate: a result computed in any other way must match
    // to the last bit.
    ASSERT_EQ(a.symbol_count, b.symbol_count) << what;
    EXPECT_STREQ(a.note, b.note) << what;
    for (int k = 0; k < a.symbol_count; k++) {
        const verify_image_symbol_t &x = a.symbol[k], &y = b.symbol[k];
        EXPECT_EQ(x.grade.grade, y.grade.grade) << what;
        EXPECT_STREQ(x.grade.symbol, y.grade.symbol) << what;
        EXPECT_STREQ(x.grade.notation, y.grade.notation) << what;
        EXPECT_EQ(x.angle, y.angle) << what;
        EXPECT_EQ(x.bar_height, y.bar_height) << what;
        // All four corners must agree on both coordinates.
        for (int c = 0; c < 4; c++)
            EXPECT_TRUE(x.corner[c].x == y.corner[c].x && x.corner[c].y == y.corner[c].y) << what;
        ASSERT_EQ(x.line_count, y.line_count) << what;
        for (int l = 0; l < x.line_count; l++) {
            EXPECT_EQ(x.line[l].grade, y.line[l].grade) << what << " line " << l;
            EXPECT_TRUE(x.line[l].start.x == y.line[l].start.x && x.line[l].end.y == y.line[l].end.y) << what;
            for (int p = 0; p < VERIFY_PARAMETERS; p++)
                EXPECT_EQ(x.line[l].param[p].value, y.line[l].param[p].value) << what << " line " << l;
        }
    }
}

// The engine keeps nothing between calls: images graded in four threads at
// once give each thread what one call alone gives.
TEST(ImageView, ThreadsGradingAtOnceGetWhatOneCallGets) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    ASSERT_TRUE(imagetest::zint_png({"-b", "EANX"}, "590123412345", 1.5, dir.file("e.png")));
    ASSERT_TRUE(imagetest::zint_png({"-b", "CODE93"}, "THREADS", 1.0, dir.file("c.png")));
    // The EAN-13 is rotated 30 degrees and graded at 230 dpi; the Code 93 is left upright and
    // graded with no resolution, so the two images take different paths through the engine.
    const grey_image images[2] = {imagetest::rotated(imagetest::load(dir.file("e.png")), 30),
                                  imagetest::load(dir.file("c.png"))};
    // Each image is graded once on this thread first, so there is a single-call reference to
    // compare the threaded results against.
    std::unique_ptr<verify_image_result_t> alone[2] = {imagetest::grade(images[0], 230),
                                                       imagetest::grade(images[1], 0)};
    // The vector is sized before any thread starts, and each slot is written by one thread only,
    // so no slot is shared and the vector never reallocates.
    std::vector<std::unique_ptr<verify_image_result_t>> results(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            // Thread t takes slots t and t + 4, both of the same parity, so threads 0 and 2 each
            // grade the rotated EAN twice and threads 1 and 3 each grade the Code 93 twice, all at
            // once.
            for (size_t k = t; k < results.size(); k += 4) {
                results[k] = std::make_unique<verify_image_result_t>();
                verify_image_t view = images[k % 2].view(k % 2 ? 0 : 230);
                verify_image(&view, nullptr, results[k].get());
            }
        });
    for (auto &t : threads)
        t.join();
    for (size_t k = 0; k < results.size(); k++)
        expect_identical(*results[k], *alone[k % 2], "result " + std::to_string(k));
}

// The profiles handed back are those the lines were graded from: each is
// what verify_image_line samples along its line and grades, bit for bit,
// to its line's grade; the result is verify_image's.
TEST(ImageView, EachLinesProfileIsHandedBackAsItWasGraded) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    ASSERT_TRUE(imagetest::zint_png({"-b", "EANX"}, "590123412345", 1.5, dir.file("e.png")));
    ASSERT_TRUE(imagetest::zint_png({"-b", "CODE128"}, "Profiles", 2, dir.file("c.png")));
    grey_image ean = imagetest::load(dir.file("e.png")), code128 = imagetest::load(dir.file("c.png"));
    // Both symbols in one image, the EAN-13 turned and blurred.
    grey_image turned = imagetest::blurred(imagetest::rotated(ean, 23), 0.7);
    // The canvas is white everywhere, with the turned EAN at the left and the Code 128 placed 40
    // pixels past it, so the two symbols never touch.
    grey_image both =
        imagetest::filled(turned.width + code128.width + 40, std::max(turned.height, code128.height),
                          [](int, int) { return 255; });
    for (int y = 0; y < turned.height; y++)
        for (int x = 0; x < turned.width; x++)
            both.at(x, y) = turned.at(x, y);
    for (int y = 0; y < code128.height; y++)
        for (int x = 0; x < code128.width; x++)
            both.at(turned.width + 40 + x, y) = code128.at(x, y);
    struct row {
        const char *name;
        double dpi;
        int lines;
        int calibrated;
    };
    // Rows choose the resolution, the number of scan lines and whether calibration applies. Zero
    // scan lines leaves the count to the engine, which the check below expects to be 10.
    const row rows[] = {
        {"three lines at 600 dpi, calibrated", 600, 3, 1},
#ifndef KESTREL_TRIMMED_TESTS
        {"300 dpi: the aperture's disc", 300, 0, 0},
        {"no resolution: 0.8 X", 0, 0, 0},
#endif
    };
    struct line_profile {
        int symbol, line;
        std::vector<double> reflectance;
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        verify_image_options_t options{};
        options.scan_lines = rows[k].lines;
        options.calibrated = rows[k].calibrated;
        // The calibration is set in every row, but only the first row turns it on through the
        // calibrated flag.
        options.calibration = {{0.1, 0.9}, {0.05, 0.85}};
        verify_image_t view = both.view(rows[k].dpi);
        auto plain = std::make_unique<verify_image_result_t>();
        auto result = std::make_unique<verify_image_result_t>();
        ASSERT_EQ(verify_image(&view, &options, plain.get()), VERIFY_OK) << "row " << k;
        std::vector<line_profile> handed;
        // The lambda captures nothing, so it converts to a plain function pointer; the vector
        // reaches it through the context pointer and receives a copy of each profile.
        auto keep = [](void *context, int symbol, int line, const double *r, size_t count) {
            static_cast<std::vector<line_profile> *>(context)->push_back({symbol, line, {r, r + count}});
        };
        ASSERT_EQ(verify_image_profiles(&view, &options, result.get(), keep, &handed), VERIFY_OK)
            << "row " << k;
        ASSERT_EQ(result->symbol_count, 2) << "row " << k << " " << rows[k].name << ": " << result->note;
        // Asking for profiles must not change the grading: the result must equal that of plain
        // verify_image with the same view and options.
        expect_identical(*plain, *result, "row " + std::to_string(k) + " " + rows[k].name);

        // next walks the handed profiles in order, so they must arrive symbol by symbol and line
        // by line in the same order the result lists them.
        size_t next = 0;
        for (int s = 0; s < result->symbol_count; s++) {
            const verify_image_symbol_t &symbol = result->symbol[s];
            EXPECT_EQ(symbol.line_count, rows[k].lines ? rows[k].lines : 10) << "row " << k;
            verify_options_t line_options{};
            line_options.aperture = symbol.grade.aperture;
            // The sample step in pixels converts to millimetres through the resolution; for
            // example a step of 1 at 300 dpi gives 25.4 / 300, about 0.085 mm. With no resolution
            // the value is left at 0.
            line_options.mm_per_sample = rows[k].dpi > 0 ? symbol.sample_step * 25.4 / rows[k].dpi : 0;
            for (int l = 0; l < symbol.line_count; l++, next++) {
                std::string where = "row " + std::to_string(k) + " symbol " + std::to_string(s) + " line " +
                                    std::to_string(l);
                ASSERT_LT(next, handed.size()) << where;
                const line_profile &got = handed[next];
                EXPECT_EQ(got.symbol, s) << where;
                EXPECT_EQ(got.line, l) << where;
                const verify_line_t &line = symbol.line[l];
                ASSERT_EQ(got.reflectance.size(), (size_t)line.samples) << where;
                std::vector<double> sampled((size_t)line.samples);
                // The line is resampled from the ends and the aperture stored in the result. The
                // samples must match the handed profile, which shows those stored values are the
                // ones actually used.
                ASSERT_EQ(verify_image_line(&view, &options, line.start, line.end, symbol.aperture,
                                            sampled.data(), sampled.size()),
                          VERIFY_OK)
                    << where;
                // The line's ends as the result states them are where its
                // samples began and ended, to the last bits of their sums.
                for (size_t i = 0; i < sampled.size(); i++)
                    ASSERT_NEAR(got.reflectance[i], sampled[i], 1e-9) << where << " sample " << i;
                // Grading the handed profile on its own, with the symbol's aperture and sample
                // size, must reproduce the line's grade and decoded text.
                auto scan = std::make_unique<verify_scan_t>();
                ASSERT_EQ(
                    verify_profile(got.reflectance.data(), got.reflectance.size(), &line_options, scan.get()),
                    VERIFY_OK)
                    << where;
                EXPECT_EQ(scan->grade, line.grade) << where;
                EXPECT_EQ(scan->decoded, line.decoded) << where;
            }
        }
        // Every handed profile must have been matched to a line; any left over belong to no line
        // in the result.
        EXPECT_EQ(next, handed.size()) << "row " << k << ": profiles of lines not in the result";
    }
    auto result = std::make_unique<verify_image_result_t>();
    verify_image_t view = both.view(300);
    // Passing no function makes this call behave as plain verify_image, still finding both
    // symbols.
    EXPECT_EQ(verify_image_profiles(&view, nullptr, result.get(), nullptr, nullptr), VERIFY_OK)
        << "no function: verify_image";
    EXPECT_EQ(result->symbol_count, 2);
    EXPECT_EQ(verify_image_profiles(&view, nullptr, nullptr, nullptr, nullptr), VERIFY_ERR_ARGUMENT);
}

TEST(ImageView, TheTransferCurveIsUndoneBeforeGrading) {
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    ASSERT_TRUE(imagetest::zint_png({"-b", "CODE128", "--notext"}, "TRANSFER", 2.5, dir.file("t.png")));
    // Bars of grey 64 on white.
    grey_image image = imagetest::remapped(imagetest::load(dir.file("t.png")), 64, 255);
    // g is about 0.251, the encoded value of the bars. White at 255 encodes 1.0, which stays 1.0
    // under every curve tested here.
    const double g = 64 / 255.0;
    struct row {
        int transfer;
        double gamma;
        double rmin; // the linear light of grey 64
    };
    // An encoding gamma of 1/2.2 is undone by raising g to 2.2, giving about 0.048. Working the
    // sRGB curve through its power segment gives about 0.051; linear and gamma 1 both leave g
    // unchanged.
    const row rows[] = {
        {VERIFY_TRANSFER_LINEAR, 0, g},
        {VERIFY_TRANSFER_GAMMA, 1 / 2.2, std::pow(g, 2.2)},
        {VERIFY_TRANSFER_GAMMA, 1.0, g},
        {VERIFY_TRANSFER_SRGB, 0, std::pow((g + 0.055) / 1.055, 2.4)},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        verify_image_options_t options{};
        options.transfer = rows[k].transfer;
        options.gamma = rows[k].gamma;
        auto result = imagetest::grade(image, 380, options);
        ASSERT_EQ(result->symbol_count, 1) << "row " << k << ": " << result->note;
        EXPECT_NEAR(result->symbol[0].grade.mean[VERIFY_P_RMIN].value, rows[k].rmin, 0.002) << "row " << k;
        // Since white decodes to 1, the symbol contrast should be 1 minus the bars' decoded light.
        EXPECT_NEAR(result->symbol[0].grade.mean[VERIFY_P_SC].value, 1 - rows[k].rmin, 0.002) << "row " << k;
    }
}

// The share of a disc of radius r beyond a straight line at distance d
// from its centre: the circular segment's area over the disc's.
double segment(double r, double d) {
    // For d = 0 this gives one half. For r = 10 and d = 6 it gives (100·acos 0.6 − 6·8) / 100π,
    // about 0.142, so a disc centred 6 px into the white averages about 0.858.
    return (r * r * std::acos(d / r) - d * std::sqrt(r * r - d * d)) / (std::numbers::pi * r * r);
}

TEST(ImageView, TheApertureIsTheMeanOverItsDisc) {
    // Black left of x = 49.5, white right of it.
    grey_image image = imagetest::filled(100, 60, [](int x, int) -> uint8_t { return x < 50 ? 0 : 255; });
    verify_image_t view = image.view();
    const double diameter = 20, r = diameter / 2;
    const double distances[] = {0, 3, 6, 9, 12};
    for (size_t k = 0; k < std::size(distances); k++) {
        double d = distances[k], profile[2];
        // Centred d pixels into the white, and as far into the black.
        ASSERT_EQ(verify_image_line(&view, nullptr, {49.5 + d, 30}, {49.5 - d, 30}, diameter, profile, 2),
                  VERIFY_OK);
        // Once the disc is at least its radius from the edge it lies wholly on one side and reads
        // 1; at d = 0 each end reads 0.5.
        double expected = d >= r ? 1.0 : 1 - segment(r, d);
        EXPECT_NEAR(profile[0], expected, 0.01) << "row " << k << ": " << d << " px into the white";
        // The two ends sit symmetrically about the edge, so the black end reads what the white end
        // misses.
        EXPECT_NEAR(profile[1], 1 - expected, 0.01) << "row " << k << ": " << d << " px into the black";
    }
    // Below a pixel across: the image interpolated between pixel centres.
    double profile[3];
    // With a half-pixel aperture, the three samples at x = 49, 49.5 and 50 land on the black
    // centre, midway between the centres, and the white centre.
    ASSERT_EQ(verify_image_line(&view, nullptr, {49, 10}, {50, 10}, 0.5, profile, 3), VERIFY_OK);
    EXPECT_DOUBLE_EQ(profile[0], 0.0);
    EXPECT_DOUBLE_EQ(profile[1], 0.5);
    EXPECT_DOUBLE_EQ(profile[2], 1.0);
    // A profile of one sample is refused.
    EXPECT_EQ(verify_image_line(&view, nullptr, {0, 0}, {1, 1}, 0, profile, 1), VERIFY_ERR_ARGUMENT);
}

// An aperture wider than any image is refused by the line sampler, whose
// disc would count more chords than an int holds; one that a resolution
// calls for is applied at the widest width taken.
TEST(ImageView, AnApertureBeyondTheWidestIsRefusedOrAppliedAtTheWidest) {
    // Black left of x = 49.5, white right of it: the disc's mean at the edge
    // is one half, at any width.
    grey_image image = imagetest::filled(100, 60, [](int x, int) -> uint8_t { return x < 50 ? 0 : 255; });
    verify_image_t view = image.view();
    struct row {
        double aperture;
        int status;
    };
    const row rows[] = {
        {-1, VERIFY_ERR_ARGUMENT},
        {std::nan(""), VERIFY_ERR_ARGUMENT},
        {INFINITY, VERIFY_ERR_ARGUMENT},
        {1e300, VERIFY_ERR_ARGUMENT},
        {4e9, VERIFY_ERR_ARGUMENT}, // chords past an int
        {VERIFY_IMAGE_MAX_APERTURE + 1.0, VERIFY_ERR_ARGUMENT},
        {VERIFY_IMAGE_MAX_APERTURE, VERIFY_OK},
        {20, VERIFY_OK},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        // The profile is filled with −1 first, so a value the sampler never wrote could not pass
        // as the edge's 0.5.
        double profile[2] = {-1, -1};
        // The line runs along the edge itself, so a disc of any accepted width straddles it
        // equally.
        EXPECT_EQ(verify_image_line(&view, nullptr, {49.5, 30}, {49.5, 31}, rows[k].aperture, profile, 2),
                  rows[k].status)
            << "row " << k << ": " << rows[k].aperture;
        if (rows[k].status == VERIFY_OK) {
            EXPECT_NEAR(profile[0], 0.5, 0.01) << "row " << k << ": " << rows[k].aperture;
        }
    }

    // A resolution far beyond any scanner's: the disc it calls for is
    // applied at the widest width.
    REQUIRE_PEERS("zint");
    testsupport::temp_dir dir;
    ASSERT_TRUE(imagetest::zint_png({"-b", "CODE39"}, "WIDE", 1, dir.file("w.png")));
    verify_image_options_t options{};
    options.scan_lines = 1;
    // At a resolution of 1e200 the aperture the resolution calls for is far past the widest
    // allowed. The grade must still succeed, with the symbol's aperture set to the widest and the
    // single requested line kept.
    auto result = imagetest::grade(imagetest::load(dir.file("w.png")), 1e200, options);
    ASSERT_EQ(result->symbol_count, 1) << result->note;
    EXPECT_EQ(result->symbol[0].aperture, VERIFY_IMAGE_MAX_APERTURE);
    EXPECT_EQ(result->symbol[0].line_count, 1);
}

} // namespace
