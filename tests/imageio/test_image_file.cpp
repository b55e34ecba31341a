// Image files through the loader: a zint symbol written by Pillow (an
// independent writer) in every format and depth comes back with the same
// pixels, its resolution and its transfer curve, and grades alike; colour
// is reduced to the light's channel; broken files give their reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "image_file.h"
#include "peers.h"
#include "support.h"

namespace {

// Pillow converts the grey PNG `source` into `target` as the row asks.
void pillow(const std::string &source, const std::string &target, const std::string &how) {
    std::string script = "import struct, sys\n"
                         "from PIL import Image, PngImagePlugin\n"
                         "src, out = sys.argv[1], sys.argv[2]\n"
                         "im = Image.open(src).convert('L')\n" +
                         how + "\n";
    auto r = testsupport::run_program({"/usr/bin/python3", "-c", script, source, target}, 60.0);
    ASSERT_EQ(r.status, 0) << how << ": " << r.err;
}

struct format_row {
    const char *name, *file;
    const char *pillow; // the statement that writes `out` from `im`
    const char *format;
    int bits;
    double dpi;
    int transfer;
    double gamma;
    int tolerance; // grey levels the pixels may differ by (JPEG's loss)
};

const format_row formats[] = {
    {"PNG with pHYs", "a.png", "im.save(out, dpi=(300, 300))", "PNG", 8, 300, VERIFY_TRANSFER_LINEAR, 0, 0},
    {"PNG of 16 bits", "b.png", "im.point(lambda v: v * 257, 'I').convert('I;16').save(out)", "PNG", 16, 0,
     VERIFY_TRANSFER_LINEAR, 0, 0},
    {"PNG with gAMA", "c.png",
     "i = PngImagePlugin.PngInfo(); i.add(b'gAMA', struct.pack('>I', 45455)); im.save(out, pnginfo=i)", "PNG",
     8, 0, VERIFY_TRANSFER_GAMMA, 0.45455, 0},
    {"PNG with sRGB", "d.png",
     "i = PngImagePlugin.PngInfo(); i.add(b'sRGB', b'\\x00'); im.save(out, pnginfo=i)", "PNG", 8, 0,
     VERIFY_TRANSFER_SRGB, 0, 0},
    {"palette PNG", "e.png", "im.convert('P').save(out)", "PNG", 8, 0, VERIFY_TRANSFER_LINEAR, 0, 0},
    {"RGBA PNG, opaque", "f.png", "im.convert('RGBA').save(out)", "PNG", 8, 0, VERIFY_TRANSFER_LINEAR, 0, 0},
    {"JPEG with JFIF density", "g.jpg", "im.save(out, quality=95, dpi=(600, 600))", "JPEG", 8, 600,
     VERIFY_TRANSFER_LINEAR, 0, 40},
    {"colour JPEG", "h.jpg", "im.convert('RGB').save(out, quality=95, dpi=(200, 200))", "JPEG", 8, 200,
     VERIFY_TRANSFER_LINEAR, 0, 40},
    {"TIFF of 8 bits", "i.tif", "im.save(out, dpi=(400, 400))", "TIFF", 8, 400, VERIFY_TRANSFER_LINEAR, 0, 0},
    {"TIFF of 16 bits", "j.tif", "im.point(lambda v: v * 257, 'I').convert('I;16').save(out, dpi=(400, 400))",
     "TIFF", 16, 400, VERIFY_TRANSFER_LINEAR, 0, 0},
    {"TIFF in colour, resolution per cm", "k.tif",
     "im.convert('RGB').save(out, resolution=100, resolution_unit='cm')", "TIFF", 8, 254,
     VERIFY_TRANSFER_LINEAR, 0, 0},
    {"compressed TIFF", "l.tif", "im.save(out, compression='tiff_lzw')", "TIFF", 8, 0, VERIFY_TRANSFER_LINEAR,
     0, 0},
    {"BMP with pixels per metre", "m.bmp", "im.save(out, dpi=(254, 254))", "BMP", 8, 254,
     VERIFY_TRANSFER_LINEAR, 0, 0},
    // Pillow writes 3780 pixels per metre (96 dpi) unless told otherwise.
    {"colour BMP", "n.bmp", "im.convert('RGB').save(out)", "BMP", 8, 96.012, VERIFY_TRANSFER_LINEAR, 0, 0},
    {"PGM", "o.pgm", "im.save(out)", "PNM", 8, 0, VERIFY_TRANSFER_LINEAR, 0, 0},
    {"PGM of 16 bits", "p.pgm", "im.point(lambda v: v * 257, 'I').save(out)", "PNM", 16, 0,
     VERIFY_TRANSFER_LINEAR, 0, 0},
    {"PPM", "q.ppm", "im.convert('RGB').save(out)", "PNM", 8, 0, VERIFY_TRANSFER_LINEAR, 0, 0},
};

TEST(ImageFile, EveryFormatAndDepthComesBackWithItsResolutionAndTransferCurve) {
    REQUIRE_PEERS("zint", "python3-pil");
    testsupport::temp_dir dir;
    std::string source = dir.file("source.png");
    auto z = testsupport::run_program({"/usr/bin/env", "zint", "-b", "CODE39", "-d", "FORMATS",
                                       "--quietzones", "--scale=1.5", "-o", source});
    ASSERT_EQ(z.status, 0) << z.err;
    imageio::image reference;
    std::string error;
    ASSERT_TRUE(imageio::load_image(source, imageio::channel::red, reference, error)) << error;
    for (size_t k = 0; k < std::size(formats); k++) {
        const format_row &row = formats[k];
        std::string path = dir.file(row.file);
        pillow(source, path, row.pillow);
        imageio::image read;
        ASSERT_TRUE(imageio::load_image(path, imageio::channel::red, read, error))
            << "row " << k << ": " << error;
        EXPECT_EQ(read.format, row.format) << "row " << k << " " << row.name;
        EXPECT_EQ(read.bits, row.bits) << "row " << k << " " << row.name;
        ASSERT_EQ(read.width, reference.width) << "row " << k;
        ASSERT_EQ(read.height, reference.height) << "row " << k;
        EXPECT_NEAR(read.dpi(), row.dpi, 0.05) << "row " << k << " " << row.name;
        EXPECT_EQ(read.transfer, row.transfer) << "row " << k << " " << row.name;
        EXPECT_EQ(read.transfer_stated, row.transfer != VERIFY_TRANSFER_LINEAR) << "row " << k;
        EXPECT_NEAR(read.gamma, row.gamma, 1e-5) << "row " << k;
        int worst = 0;
        for (size_t i = 0; i < reference.pixels.size(); i++) {
            int v =
                row.bits == 16 ? (read.pixels[2 * i] | read.pixels[2 * i + 1] << 8) / 257 : read.pixels[i];
            worst = std::max(worst, std::abs(v - reference.pixels[i]));
        }
        EXPECT_LE(worst, row.tolerance) << "row " << k << " " << row.name << ": pixels differ by " << worst;
        // The engine reads the symbol from every one of them.
        auto result = std::make_unique<verify_image_result_t>();
        verify_image_t view = read.view();
        ASSERT_EQ(verify_image(&view, nullptr, result.get()), VERIFY_OK);
        ASSERT_EQ(result->symbol_count, 1) << "row " << k << " " << row.name << ": " << result->note;
        EXPECT_STREQ(result->symbol[0].grade.symbol, "]A0FORMATS") << "row " << k;
    }
}

TEST(ImageFile, ColourIsReducedToTheChannelTheLightSees) {
    REQUIRE_PEERS("zint", "python3-pil");
    testsupport::temp_dir dir;
    std::string source = dir.file("source.png"), red = dir.file("red.png");
    auto z = testsupport::run_program({"/usr/bin/env", "zint", "-b", "CODE128", "-d", "RED INK",
                                       "--quietzones", "--scale=1.5", "-o", source});
    ASSERT_EQ(z.status, 0) << z.err;
    // Red bars on white: under red light (660 nm) they vanish, in green they show.
    pillow(source, red, "Image.merge('RGB', (Image.new('L', im.size, 255), im, im)).save(out)");
    struct row {
        imageio::channel channel;
        bool symbol;
    };
    const row rows[] = {{imageio::channel::red, false},
                        {imageio::channel::green, true},
                        {imageio::channel::blue, true},
                        {imageio::channel::grey, true}};
    for (size_t k = 0; k < std::size(rows); k++) {
        imageio::image read;
        std::string error;
        ASSERT_TRUE(imageio::load_image(red, rows[k].channel, read, error)) << error;
        EXPECT_TRUE(read.colour);
        auto result = std::make_unique<verify_image_result_t>();
        verify_image_t view = read.view();
        ASSERT_EQ(verify_image(&view, nullptr, result.get()), VERIFY_OK);
        EXPECT_EQ(result->symbol_count, rows[k].symbol ? 1 : 0)
            << "row " << k << " " << imageio::channel_name(rows[k].channel) << ": " << result->note;
    }
    EXPECT_EQ(imageio::channel_for(660), imageio::channel::red);
    EXPECT_EQ(imageio::channel_for(525), imageio::channel::green);
    EXPECT_EQ(imageio::channel_for(470), imageio::channel::blue);
    EXPECT_EQ(imageio::channel_for(VERIFY_WHITE_LIGHT), imageio::channel::grey);
    EXPECT_EQ(imageio::channel_for(0), imageio::channel::red) << "unknown light: the usual 660 nm";
    imageio::channel parsed;
    EXPECT_TRUE(imageio::parse_channel("green", parsed));
    EXPECT_EQ(parsed, imageio::channel::green);
    EXPECT_FALSE(imageio::parse_channel("purple", parsed));
}

TEST(ImageFile, ABrokenFileGivesItsReason) {
    REQUIRE_PEERS("zint", "python3-pil");
    testsupport::temp_dir dir;
    std::string png = dir.file("whole.png");
    auto z = testsupport::run_program(
        {"/usr/bin/env", "zint", "-b", "CODE39", "-d", "CUT", "--quietzones", "-o", png});
    ASSERT_EQ(z.status, 0) << z.err;
    std::string bytes = testsupport::read_file(png);
    pillow(png, dir.file("whole.jpg"), "im.save(out)");
    pillow(png, dir.file("whole.bmp"), "im.save(out)");
    pillow(png, dir.file("whole.pgm"), "im.save(out)");
    auto half = [&](const std::string &name) {
        std::string whole = testsupport::read_file(dir.file(name));
        testsupport::write_file(dir.file("cut-" + name), whole.substr(0, whole.size() / 2));
        return dir.file("cut-" + name);
    };
    testsupport::write_file(dir.file("text.png"), "This is a text file with a PNG name.\n");
    testsupport::write_file(dir.file("empty.png"), "");
    testsupport::write_file(dir.file("ascii.pgm"), "P2\n2 2\n255\n0 255\n255 0\n");
    struct row {
        std::string path;
        const char *reason;
    };
    const row rows[] = {
        {dir.file("missing.png"), "missing (no such file)"},
        {dir.file("empty.png"), "not an image (the file is empty)"},
        {dir.file("text.png"), "not an image (no PNG, JPEG, TIFF, BMP or PNM signature at its start)"},
        {half("whole.png"), "PNG: truncated"},
        {half("whole.jpg"), "JPEG: truncated"},
        {half("whole.bmp"), "BMP: truncated"},
        {half("whole.pgm"), "PNM: truncated"},
        {dir.file("ascii.pgm"), "binary PGM and PPM (P5, P6) are read"},
        {dir.path(), "Is a directory"},
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        imageio::image read;
        std::string error;
        EXPECT_FALSE(imageio::load_image(rows[k].path, imageio::channel::red, read, error)) << "row " << k;
        EXPECT_EQ(error.rfind(rows[k].path + ": ", 0), 0u) << "row " << k << ": the path first: " << error;
        EXPECT_NE(error.find(rows[k].reason), std::string::npos) << "row " << k << ": " << error;
    }
}

// A little-endian grey TIFF whose header claims `width` x `height` pixels
// in one strip (rows per strip "all") and holds one byte of them.
std::string tiff_claiming(uint32_t width, uint32_t height) {
    std::string out("II*\0", 4);
    auto put = [&](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; i++)
            out += char(v >> (8 * i));
    };
    const uint16_t kSHORT = 3, kLONG = 4;
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {{256, kLONG, width}, {257, kLONG, height}, {258, kSHORT, 8},         {259, kSHORT, 1},
                   {262, kSHORT, 1},    {273, kLONG, 8},      {278, kLONG, 0xFFFFFFFF}, {279, kLONG, 1}};
    put(12, 4); // the directory, after the pixel and its padding
    out += '\x80';
    out += std::string(3, '\0');
    put(std::size(entries), 2);
    for (const auto &e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(1, 4);
        put(e.value, 4);
    }
    put(0, 4);
    return out;
}

TEST(ImageFile, AHeaderClaimingTooManyPixelsIsRefusedBeforeAnyIsRead) {
    testsupport::temp_dir dir;
    const struct {
        std::string bytes;
        const char *reason;
    } rows[] = {
        // The fuzzer's TIFF, whose sides' product overflows a 64-bit
        // integer; libtiff takes its directory as it is.
        {testsupport::read_file(testsupport::source_dir() + "/fuzz/corpus/imagefile/overflowing-sides.tif"),
         "an image of 4026531808 x 4294901764 pixels; at most 67108864 pixels are read"},
        {tiff_claiming(8193, 8192), "an image of 8193 x 8192 pixels; at most 67108864 pixels are read"},
    };
    for (const auto &r : rows) {
        std::string path = dir.file("claim.tif");
        testsupport::write_file(path, r.bytes);
        imageio::image read;
        std::string error;
        EXPECT_FALSE(imageio::load_image(path, imageio::channel::grey, read, error)) << r.reason;
        EXPECT_NE(error.find(r.reason), std::string::npos) << error;
    }
}

} // namespace
