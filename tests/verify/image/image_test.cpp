// The image tests' helpers.
#include "image_test.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "../peer_harness.h"
#include "image_file.h"
#include "support.h"

namespace imagetest {

verify_image_t grey_image::view(double dpi) const {
    verify_image_t v{};
    v.pixels = pixels.data();
    v.width = width;
    v.height = height;
    v.dpi = dpi;
    return v;
}

bool zint_png(const std::vector<std::string> &options, const std::string &data, double scale,
              const std::string &path) {
    std::vector<std::string> argv = {"/usr/bin/env", "zint"};
    argv.insert(argv.end(), options.begin(), options.end());
    char scale_text[32];
    std::snprintf(scale_text, sizeof scale_text, "--scale=%g", scale);
    argv.insert(argv.end(), {"--quietzones", scale_text, "-d", data, "-o", path});
    auto r = testsupport::run_program(argv, 60.0);
    EXPECT_EQ(r.status, 0) << "zint " << data << ": " << r.out << r.err;
    return r.status == 0;
}

grey_image load(const std::string &path) {
    imageio::image file;
    std::string error;
    grey_image out;
    if (!imageio::load_image(path, imageio::channel::grey, file, error)) {
        ADD_FAILURE() << error;
        return out;
    }
    EXPECT_EQ(file.bits, 8) << path;
    out.width = file.width;
    out.height = file.height;
    out.pixels = file.pixels;
    return out;
}

namespace {

double sample(const grey_image &image, double x, double y) {
    if (x < 0 || y < 0 || x > image.width - 1 || y > image.height - 1)
        return 255;
    int x0 = std::min((int)x, image.width - 2 < 0 ? 0 : image.width - 2);
    int y0 = std::min((int)y, image.height - 2 < 0 ? 0 : image.height - 2);
    int x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
    double tx = x - x0, ty = y - y0;
    double top = image.at(x0, y0) + tx * (image.at(x1, y0) - image.at(x0, y0));
    double bottom = image.at(x0, y1) + tx * (image.at(x1, y1) - image.at(x0, y1));
    return top + ty * (bottom - top);
}

} // namespace

grey_image rotated(const grey_image &image, double degrees) {
    double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    // Right angles exactly, so that they turn pixels without interpolating.
    if (std::fabs(c) < 1e-12)
        c = 0;
    if (std::fabs(s) < 1e-12)
        s = 0;
    double w = image.width, h = image.height;
    grey_image out;
    out.width = (int)std::ceil(std::fabs(w * c) + std::fabs(h * s) - 1e-9);
    out.height = (int)std::ceil(std::fabs(w * s) + std::fabs(h * c) - 1e-9);
    out.pixels.assign((size_t)out.width * (size_t)out.height, 255);
    double icx = (w - 1) / 2, icy = (h - 1) / 2, ocx = (out.width - 1) / 2.0, ocy = (out.height - 1) / 2.0;
    for (int y = 0; y < out.height; y++)
        for (int x = 0; x < out.width; x++) {
            // Counter-clockwise as seen with y downwards: the inverse turn.
            double dx = x - ocx, dy = y - ocy;
            double sx = icx + c * dx - s * dy, sy = icy + s * dx + c * dy;
            out.at(x, y) = (uint8_t)std::lround(std::clamp(sample(image, sx, sy), 0.0, 255.0));
        }
    return out;
}

grey_image filled(int width, int height, const std::function<uint8_t(int x, int y)> &pixel) {
    grey_image out;
    out.width = width;
    out.height = height;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            out.pixels.push_back(pixel(x, y));
    return out;
}

grey_image blurred(const grey_image &image, double sigma) {
    std::vector<double> kernel = verifytest::gaussian_kernel(sigma);
    int reach = (int)kernel.size() / 2;
    std::vector<double> pass((size_t)image.width * (size_t)image.height);
    grey_image out = image;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            double v = 0;
            for (int k = -reach; k <= reach; k++)
                v += kernel[(size_t)(k + reach)] * image.at(std::clamp(x + k, 0, image.width - 1), y);
            pass[(size_t)y * (size_t)image.width + (size_t)x] = v;
        }
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            double v = 0;
            for (int k = -reach; k <= reach; k++)
                v += kernel[(size_t)(k + reach)] *
                     pass[(size_t)std::clamp(y + k, 0, image.height - 1) * (size_t)image.width + (size_t)x];
            out.at(x, y) = (uint8_t)std::lround(std::clamp(v, 0.0, 255.0));
        }
    return out;
}

grey_image remapped(const grey_image &image, int black, int white) {
    grey_image out = image;
    for (uint8_t &p : out.pixels)
        p = (uint8_t)std::lround(black + (white - black) * p / 255.0);
    return out;
}

void write_png(const std::string &path, const grey_image &image, double dpi, double gamma, bool srgb) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        FAIL() << "libpng could not write " << path;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)image.width, (png_uint_32)image.height, 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (dpi > 0) {
        auto per_metre = (png_uint_32)std::lround(dpi / 0.0254);
        png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
    }
    if (srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    else if (gamma > 0)
        png_set_gAMA(png, info, gamma);
    png_write_info(png, info);
    for (int y = 0; y < image.height; y++)
        png_write_row(png, &image.pixels[(size_t)y * (size_t)image.width]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

std::unique_ptr<verify_image_result_t> grade(const grey_image &image, double dpi,
                                             const verify_image_options_t &options) {
    auto result = std::make_unique<verify_image_result_t>();
    verify_image_t view = image.view(dpi);
    EXPECT_EQ(verify_image(&view, &options, result.get()), VERIFY_OK) << result->note;
    return result;
}

} // namespace imagetest
