// Helpers of the image measurement's tests: symbols drawn by zint, images
// read through the project's loader, turned, degraded and written back as
// PNG files with a resolution and a transfer curve.
#pragma once

#include <kestrel/verify.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace imagetest {

struct grey_image {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // rows top down
    uint8_t &at(int x, int y) { return pixels[(size_t)y * (size_t)width + (size_t)x]; }
    uint8_t at(int x, int y) const { return pixels[(size_t)y * (size_t)width + (size_t)x]; }
    verify_image_t view(double dpi = 0) const;
};

// zint draws `data` with its options, quiet zones and the scale (1 = 2
// pixels per module) into `path`; false (with a test failure) when it fails.
bool zint_png(const std::vector<std::string> &options, const std::string &data, double scale,
              const std::string &path);

// The file read through the loader (tools/imageio), as grey; empty with a
// test failure when it cannot be read.
grey_image load(const std::string &path);

// An image of the given size whose pixels the function gives.
grey_image filled(int width, int height, const std::function<uint8_t(int x, int y)> &pixel);
// Turned counter-clockwise (as seen) by `degrees` about its centre, grown to
// hold all of it, interpolated bilinearly, on white.
grey_image rotated(const grey_image &image, double degrees);
// Gaussian blur of a standard deviation in pixels.
grey_image blurred(const grey_image &image, double sigma);
// Grey levels mapped: 0 to `black`, 255 to `white`.
grey_image remapped(const grey_image &image, int black, int white);

// A greyscale PNG with pHYs (dpi > 0), gAMA (gamma > 0) or sRGB (srgb).
void write_png(const std::string &path, const grey_image &image, double dpi, double gamma = 0,
               bool srgb = false);

// verify_image on the image; the result, which the test owns.
std::unique_ptr<verify_image_result_t> grade(const grey_image &image, double dpi,
                                             const verify_image_options_t &options = {});

// Dots per inch that make `pixels_per_module` pixels an X of `x_mm`.
inline double dpi_for(double pixels_per_module, double x_mm) { return pixels_per_module * 25.4 / x_mm; }

} // namespace imagetest
