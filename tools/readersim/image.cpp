// Scan profiles taken from images: one pixel row of an image file (any
// format the tools' loader reads) as grey levels, mapped to reflectance
// samples and resampled to the scan's length.
#include "readersim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image_file.h"

namespace readersim {

namespace {

// Mean of the pixels under [from, to) of a row, each weighted by how much
// of it the interval covers.
double area_mean(const std::vector<uint8_t> &row, double from, double to) {
    double sum = 0;
    for (int j = (int)std::floor(from); j < (int)std::ceil(to); j++) {
        double cover = std::min(to, j + 1.0) - std::max(from, (double)j);
        sum += cover * row[(size_t)std::clamp(j, 0, (int)row.size() - 1)];
    }
    return sum / (to - from);
}

} // namespace

std::vector<uint8_t> resample_row(const std::vector<uint8_t> &row, int count, double low, double high) {
    std::vector<uint8_t> out((size_t)count);
    double step = (double)row.size() / count;
    for (int i = 0; i < count; i++) {
        double grey = area_mean(row, i * step, (i + 1) * step);
        out[(size_t)i] = (uint8_t)std::lround(std::clamp(low + (high - low) * grey / 255.0, 0.0, 255.0));
    }
    return out;
}

bool image_row(const std::string &path, int row, std::vector<uint8_t> &out, std::string &error) {
    // The simulated reader's red light sees the red channel of colour images.
    imageio::image image;
    if (!imageio::load_image(path, imageio::channel::red, image, error))
        return false;
    if (row < 0)
        row = image.height / 2;
    if (row >= image.height) {
        error = path + ": no pixel row " + std::to_string(row) + " (the image has " +
                std::to_string(image.height) + ")";
        return false;
    }
    out.resize((size_t)image.width);
    for (size_t x = 0; x < out.size(); x++) {
        size_t i = (size_t)row * (size_t)image.width + x;
        if (image.bits == 16) {
            uint16_t v;
            std::memcpy(&v, &image.pixels[2 * i], 2);
            out[x] = (uint8_t)((v + 128) / 257); // 16 bits to 8, rounded
        } else {
            out[x] = image.pixels[i];
        }
    }
    return true;
}

bool samples_from_image(const std::string &path, int row, double low, double high, std::vector<uint8_t> &out,
                        std::string &error) {
    std::vector<uint8_t> pixels;
    if (!image_row(path, row, pixels, error))
        return false;
    out = resample_row(pixels, sample_count, low, high);
    return true;
}

} // namespace readersim
