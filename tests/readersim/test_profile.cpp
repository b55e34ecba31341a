// Synthetic scan profiles: Code 39 bar patterns (checked against the
// published table, against zint and decoded by ZXingReader), quiet zones, fitting, blur, noise, frames; and
// pixel rows of PNG images resampled to a profile.
#include "code39_table.h"
#include "peers.h"
#include "readersim.h"
#include "support.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>

namespace {

struct run {
    bool dark;
    int length;
};

// Runs of samples below / above the midpoint of the reflectances.
std::vector<run> runs_of(const std::vector<uint8_t> &s, double threshold) {
    std::vector<run> out;
    for (uint8_t v : s) {
        bool dark = v < threshold;
        if (out.empty() || out.back().dark != dark)
            out.push_back({dark, 0});
        out.back().length++;
    }
    return out;
}

int dark_runs(const std::vector<uint8_t> &s, double threshold) {
    int n = 0;
    for (const auto &r : runs_of(s, threshold))
        n += r.dark;
    return n;
}

TEST(Profile, FiveBarsPerCharacterWithStartAndStop) {
    const std::string texts[] = {"KESTREL", "A", "0123456789", "HELLO-WORLD. $/+%",
                                 "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%"};
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; i++) {
        SCOPED_TRACE(texts[i]);
        readersim::profile p;
        p.text = texts[i];
        auto s = readersim::make_samples(p);
        ASSERT_EQ(s.size(), (size_t)readersim::sample_count);
        EXPECT_EQ(dark_runs(s, (p.low + p.high) / 2), 5 * (int)(texts[i].size() + 2));
    }
}

TEST(Profile, EveryCharacterMatchesThePublishedTable) {
    // Each character alone between start and stop, drawn sharp with narrow
    // elements of 4 samples and wide ones of 12: every run between the
    // quiet zones is one element or gap, told narrow or wide by its length.
    for (const auto &e : testsupport::code39_table) {
        if (e.c == '*')
            continue;
        SCOPED_TRACE(std::string("character '") + e.c + "'");
        readersim::profile p;
        p.text = std::string(1, e.c);
        p.narrow = 4;
        p.ratio = 3;
        p.blur = 0;
        std::string start_stop = testsupport::code39_elements('*');
        std::string expected = start_stop + "n" + e.elements + "n" + start_stop;
        auto r = runs_of(readersim::make_samples(p), (p.low + p.high) / 2);
        ASSERT_EQ(r.size(), expected.size() + 2);
        std::string drawn;
        for (size_t k = 1; k + 1 < r.size(); k++) // without the quiet zones
            drawn += r[k].length == 4 ? 'n' : r[k].length == 12 ? 'w' : '?';
        EXPECT_EQ(drawn, expected);
    }
}

TEST(Profile, BarGainWidensEveryBarAndNarrowsEverySpace) {
    // "A" drawn sharp at narrow 4 and wide 12 with a gain of 2 samples (and
    // of -2): bars 6 and 14 (2 and 10), spaces and gaps 2 and 10 (6 and
    // 14), each quiet zone 1 sample narrower (wider).
    for (int gain : {2, -2}) {
        SCOPED_TRACE("gain " + std::to_string(gain));
        readersim::profile p;
        p.text = "A";
        p.narrow = 4;
        p.ratio = 3;
        p.blur = 0;
        auto plain = runs_of(readersim::make_samples(p), (p.low + p.high) / 2);
        p.gain = gain;
        auto r = runs_of(readersim::make_samples(p), (p.low + p.high) / 2);
        ASSERT_EQ(r.size(), plain.size());
        for (size_t k = 0; k < r.size(); k++) {
            bool quiet = k == 0 || k + 1 == r.size(), bar = k % 2 == 1;
            int expected = plain[k].length + (quiet ? -gain / 2 : bar ? gain : -gain);
            EXPECT_EQ(r[k].length, expected) << "run " << k;
        }
    }
}

TEST(Profile, SymbolCharacters) {
    EXPECT_EQ(readersim::code39_symbol("KESTREL"), "*KESTREL*");
    EXPECT_EQ(readersim::code39_symbol("ab#1*z"), "*AB1Z*");
    EXPECT_EQ(readersim::code39_symbol(""), "**");
}

TEST(Profile, QuietZonesAndFitting) {
    const struct {
        const char *text;
        int narrow;
        bool shrinks;
    } rows[] = {
        {"KESTREL", 8, false},
        {"A", 20, false},
        {"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%", 8, true},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, true}, // 0: fit exactly
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        SCOPED_TRACE(i);
        readersim::profile p;
        p.text = rows[i].text;
        p.narrow = rows[i].narrow;
        p.blur = 0;
        double narrow = readersim::fitted_narrow(p);
        if (rows[i].shrinks)
            EXPECT_LT(narrow, rows[i].narrow > 0 ? rows[i].narrow : 1e9);
        else
            EXPECT_EQ(narrow, rows[i].narrow);
        auto s = readersim::make_samples(p);
        double mid = (p.low + p.high) / 2;
        auto first = std::find_if(s.begin(), s.end(), [&](uint8_t v) { return v < mid; });
        auto last = std::find_if(s.rbegin(), s.rend(), [&](uint8_t v) { return v < mid; });
        ASSERT_NE(first, s.end());
        // One sample of slack for a partly covered sample at a fractional edge.
        EXPECT_GE(first - s.begin(), (long)(10 * narrow) - 1);
        EXPECT_GE(last - s.rbegin(), (long)(10 * narrow) - 1);
        EXPECT_EQ(dark_runs(s, mid), 5 * (int)(readersim::code39_symbol(p.text).size()));
    }
}

TEST(Profile, SharpEdgesGiveTwoLevelsAndBlurSoftensThem) {
    readersim::profile p;
    p.blur = 0;
    p.low = 40;
    p.high = 200;
    auto sharp = readersim::make_samples(p);
    std::set<int> levels(sharp.begin(), sharp.end());
    EXPECT_EQ(levels, (std::set<int>{40, 200}));

    p.blur = 2;
    auto soft = readersim::make_samples(p);
    int between = (int)std::count_if(soft.begin(), soft.end(), [](uint8_t v) { return v > 45 && v < 195; });
    EXPECT_GT(between, 100);
    EXPECT_GE(*std::min_element(soft.begin(), soft.end()), 40);
    EXPECT_LE(*std::max_element(soft.begin(), soft.end()), 200);
}

TEST(Profile, NoiseIsSeededAndClamped) {
    readersim::profile p;
    p.blur = 0;
    p.low = 5;
    p.high = 250;
    p.noise = 60;
    p.seed = 7;
    auto a = readersim::make_samples(p);
    EXPECT_EQ(a, readersim::make_samples(p));
    p.seed = 8;
    EXPECT_NE(a, readersim::make_samples(p));

    // Inside bars, noise pushed below 0 must clamp to 0, not wrap to bright.
    p.noise = 0;
    auto clean = readersim::make_samples(p);
    int bar_samples = 0, bright_in_bars = 0, zeros = 0;
    for (size_t i = 0; i < a.size(); i++) {
        if (clean[i] != 5)
            continue;
        bar_samples++;
        bright_in_bars += a[i] > 200;
        zeros += a[i] == 0;
    }
    EXPECT_GT(bar_samples, 300);
    EXPECT_EQ(bright_in_bars, 0);
    EXPECT_GT(zeros, bar_samples / 4);
}

TEST(Frame, SamplesInOddBytesSomethingElseInEven) {
    readersim::profile p;
    p.noise = 10;
    auto s = readersim::make_samples(p);
    auto f = readersim::make_frame(s);
    ASSERT_EQ(f.size(), (size_t)readersim::frame_bytes);
    for (int i = 0; i < readersim::sample_count; i++) {
        ASSERT_EQ(f[2 * i + 1], s[i]) << i;
        ASSERT_NE(f[2 * i], s[i]) << i;
    }
    // Missing samples are 0.
    auto short_frame = readersim::make_frame({9, 8});
    EXPECT_EQ(short_frame[1], 9);
    EXPECT_EQ(short_frame[3], 8);
    EXPECT_EQ(short_frame[5], 0);
    EXPECT_NE(short_frame[4], 0);
}

// Module pattern of zint's Code 39 (wide = 2 modules): its --dump prints the
// modules as hexadecimal digits, padded with zeros after the last bar.
std::string zint_modules(const std::string &text) {
    auto r = testsupport::run_program({"/usr/bin/env", "zint", "-b", "8", "--dump", "-d", text}, 10);
    if (r.status != 0)
        return "";
    std::string bits;
    for (char c : r.out) {
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (c == '\n')
            break;
        if (v >= 0)
            for (int b = 3; b >= 0; b--)
                bits += (v >> b) & 1 ? '1' : '0';
    }
    return bits.substr(0, bits.find_last_of('1') + 1);
}

TEST(Profile, BarPatternMatchesZint) {
    REQUIRE_PEERS("zint");
    const std::string texts[] = {"KESTREL", "0123456789", "ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "-. $/+%"};
    for (const auto &text : texts) {
        SCOPED_TRACE(text);
        std::string modules = zint_modules(text);
        ASSERT_FALSE(modules.empty());
        readersim::profile p;
        p.text = text;
        p.ratio = 2;
        p.narrow = 4;
        p.blur = 0;
        auto r = runs_of(readersim::make_samples(p), (p.low + p.high) / 2);
        ASSERT_GE(r.size(), 3u);
        std::string ours;
        for (size_t k = 1; k + 1 < r.size(); k++) // without the quiet zones
            ours += std::string(r[k].length / 4, r[k].dark ? '1' : '0');
        EXPECT_EQ(ours, modules);
    }
}

// Decodes a profile drawn as a 40-row greyscale image with ZXingReader.
std::string zxing_text(const std::vector<uint8_t> &s) {
    testsupport::temp_dir dir;
    std::string image = "P5\n2048 40\n255\n";
    for (int row = 0; row < 40; row++)
        image.append(s.begin(), s.end());
    testsupport::write_file(dir.file("scan.pgm"), image);
    auto r = testsupport::run_program({"/usr/bin/env", "ZXingReader", dir.file("scan.pgm")}, 20);
    if (r.out.find("Format:     Code39") == std::string::npos)
        return "(not decoded) " + r.out + r.err;
    auto at = r.out.find("Text:       \"");
    if (at == std::string::npos)
        return "(no text) " + r.out;
    at += 13;
    return r.out.substr(at, r.out.find('"', at) - at);
}

TEST(Profile, DecodedByZXing) {
    REQUIRE_PEERS("ZXingReader");
    const struct {
        const char *text;
        double blur, noise, ratio;
    } rows[] = {
        {"KESTREL", 1, 0, 2.5},
        {"CODE-39 TEST", 1.5, 4, 3},
        {"CODE 39", 2, 3, 2},
        {"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%", 0.5, 3, 2.5}, // narrow shrinks
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        SCOPED_TRACE(i);
        readersim::profile p;
        p.text = rows[i].text;
        p.blur = rows[i].blur;
        p.noise = rows[i].noise;
        p.ratio = rows[i].ratio;
        EXPECT_EQ(zxing_text(readersim::make_samples(p)), rows[i].text);
    }
}

// A PNG signature, an IHDR chunk for a grey image of the given size and an
// IDAT chunk with no real image data: enough for a reader to learn the size.
std::string png_header_only(uint32_t width, uint32_t height) {
    auto crc32 = [](const std::string &bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; k++)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto be32 = [](uint32_t v) {
        return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    };
    auto chunk = [&](const std::string &type, const std::string &data) {
        return be32((uint32_t)data.size()) + type + data + be32(crc32(type + data));
    };
    std::string ihdr = be32(width) + be32(height) + std::string("\x08\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", "x") + chunk("IEND", "");
}

TEST(Profile, ImageRowsAndResampling) {
    // Two white and two black pixels stretched over eight samples.
    std::vector<uint8_t> row = {255, 255, 0, 0};
    EXPECT_EQ(readersim::resample_row(row, 8, 10, 210),
              (std::vector<uint8_t>{210, 210, 210, 210, 10, 10, 10, 10}));
    // Shrunk to three samples, the middle one covers both colours.
    EXPECT_EQ(readersim::resample_row(row, 3, 0, 255), (std::vector<uint8_t>{255, 128, 0}));

    std::vector<uint8_t> out;
    std::string error;
    testsupport::temp_dir dir;
    EXPECT_FALSE(readersim::samples_from_image(dir.file("missing.png"), -1, 0, 255, out, error));
    EXPECT_NE(error.find("missing.png"), std::string::npos);
    testsupport::write_file(dir.file("not.png"), "not an image");
    EXPECT_FALSE(readersim::samples_from_image(dir.file("not.png"), -1, 0, 255, out, error));
    // A file of a few bytes that claims 65535 x 65535 pixels is refused
    // before anything is allocated for it.
    testsupport::write_file(dir.file("huge.png"), png_header_only(65535, 65535));
    EXPECT_FALSE(readersim::samples_from_image(dir.file("huge.png"), -1, 0, 255, out, error));
    EXPECT_NE(error.find("65535 x 65535"), std::string::npos) << error;
    REQUIRE_PEERS("zint");
    std::string png = dir.file("row.png");
    ASSERT_EQ(
        testsupport::run_program({"/usr/bin/zint", "-b", "CODE39", "-d", "ROW", "--quietzones", "-o", png})
            .status,
        0);
    EXPECT_FALSE(readersim::image_row(png, 100000, out, error));
    EXPECT_NE(error.find("no pixel row 100000"), std::string::npos) << error;
    ASSERT_TRUE(readersim::image_row(png, 0, out, error)) << error;
    EXPECT_EQ(out.front(), 255); // the quiet zone
}

} // namespace

namespace {

// The same symbol written by Pillow in other formats and depths serves the
// same profile as zint's PNG (JPEG within its loss).
TEST(Profile, EveryImageFormatServesTheSameProfile) {
    REQUIRE_PEERS("zint", "python3-pil");
    testsupport::temp_dir dir;
    std::string png = dir.file("symbol.png");
    ASSERT_EQ(testsupport::run_program(
                  {"/usr/bin/zint", "-b", "CODE39", "-d", "FORMATS", "--quietzones", "--scale=2", "-o", png})
                  .status,
              0);
    std::vector<uint8_t> reference, out;
    std::string error;
    ASSERT_TRUE(readersim::samples_from_image(png, -1, 30, 220, reference, error)) << error;
    struct row {
        const char *file, *save;
        int tolerance;
    };
    const row rows[] = {
        {"s.jpg", "im.save(out, quality=95)", 12},
        {"s.bmp", "im.save(out)", 0},
        {"s.tif", "im.save(out)", 0},
        {"s16.png", "im.point(lambda v: v * 257, 'I').convert('I;16').save(out)", 0},
        {"s16.pgm", "im.point(lambda v: v * 257, 'I').save(out)", 0},
        {"red.png",
         "Image.merge('RGB', (im, Image.new('L', im.size, 255), Image.new('L', im.size, 0))).save(out)", 0},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        std::string path = dir.file(rows[k].file);
        auto r = testsupport::run_program(
            {"/usr/bin/python3", "-c",
             std::string("import sys\nfrom PIL import Image\n"
                         "im = Image.open(sys.argv[1]).convert('L')\nout = sys.argv[2]\n") +
                 rows[k].save,
             png, path});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(readersim::samples_from_image(path, -1, 30, 220, out, error))
            << "row " << k << ": " << error;
        ASSERT_EQ(out.size(), reference.size());
        int worst = 0;
        for (size_t i = 0; i < out.size(); i++)
            worst = std::max(worst, std::abs(out[i] - reference[i]));
        EXPECT_LE(worst, rows[k].tolerance) << "row " << k << " " << rows[k].file;
    }
}

} // namespace
