// Pixels to linear light, sampling between pixels and through the aperture.
// The aperture's disc is integrated as horizontal chords a pixel apart,
// each the difference of two running sums of the row (between two rows, of
// both rows interpolated), so a sample costs a few operations per pixel of
// the disc's diameter, not per pixel of its area.
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace verify::image {

std::string view_problem(const verify_image_t &v) {
    if (!v.pixels)
        return "no pixels given";
    if (v.width < 1 || v.height < 1)
        return "an image of " + std::to_string(v.width) + " x " + std::to_string(v.height) + " pixels";
    if ((long long)v.width * v.height > VERIFY_IMAGE_MAX_PIXELS)
        return "an image of " + std::to_string(v.width) + " x " + std::to_string(v.height) +
               " pixels; at most " + std::to_string(VERIFY_IMAGE_MAX_PIXELS) + " pixels are taken";
    if (v.format != VERIFY_PIXEL_GREY8 && v.format != VERIFY_PIXEL_GREY16)
        return "unknown pixel format " + std::to_string(v.format);
    int size = v.format == VERIFY_PIXEL_GREY16 ? 2 : 1;
    if (v.pixel_stride != 0 && v.pixel_stride < size)
        return "a pixel stride of " + std::to_string(v.pixel_stride) + " bytes, less than a pixel";
    long long pixel_stride = v.pixel_stride ? v.pixel_stride : size;
    long long row = (long long)v.width * pixel_stride - (pixel_stride - size);
    if (v.row_stride != 0 && std::llabs((long long)v.row_stride) < row)
        return "a row stride of " + std::to_string((long long)v.row_stride) + " bytes, less than a row's " +
               std::to_string(row);
    if (!(v.dpi >= 0) || std::isinf(v.dpi))
        return "the resolution is not a positive number";
    return "";
}

std::string options_problem(const verify_image_options_t &o) {
    if (o.scan_lines < 0 || o.scan_lines > VERIFY_IMAGE_MAX_LINES)
        return "scan lines " + std::to_string(o.scan_lines) + ": 1 to " +
               std::to_string(VERIFY_IMAGE_MAX_LINES) + " are taken (0 for 10)";
    if (o.transfer < VERIFY_TRANSFER_LINEAR || o.transfer > VERIFY_TRANSFER_SRGB)
        return "unknown transfer curve " + std::to_string(o.transfer);
    if (o.transfer == VERIFY_TRANSFER_GAMMA && !(o.gamma > 0 && o.gamma <= 10))
        return "a gamma outside 0 to 10";
    if (o.calibrated) {
        const verify_calibration_t &c = o.calibration;
        for (int k = 0; k < 2; k++)
            if (!(c.light[k] >= 0 && c.light[k] <= 1) || !(c.reflectance[k] >= 0 && c.reflectance[k] <= 1))
                return "a calibration level outside 0..1";
        if (std::fabs(c.light[1] - c.light[0]) < 1e-6)
            return "a calibration whose two patches have the same light";
    }
    return "";
}

double linear_light(double grey, int transfer, double gamma) {
    if (transfer == VERIFY_TRANSFER_GAMMA)
        return std::pow(grey, 1.0 / gamma);
    if (transfer == VERIFY_TRANSFER_SRGB)
        return grey <= 0.04045 ? grey / 12.92 : std::pow((grey + 0.055) / 1.055, 2.4);
    return grey;
}

picture::picture(const verify_image_t &v, const verify_image_options_t &o)
    : width_(v.width), height_(v.height), dpi_(v.dpi), calibrated_(o.calibrated != 0),
      calibration_(o.calibration), prefix_slot_((size_t)v.height, -1) {
    bool wide = v.format == VERIFY_PIXEL_GREY16;
    ptrdiff_t pixel_stride = v.pixel_stride ? v.pixel_stride : (wide ? 2 : 1);
    ptrdiff_t row_stride = v.row_stride ? v.row_stride : (ptrdiff_t)v.width * pixel_stride;
    // One light level per grey level, so the curve is computed once each.
    std::vector<float> table(wide ? 65536 : 256);
    for (size_t g = 0; g < table.size(); g++)
        table[g] = (float)linear_light((double)g / (double)(table.size() - 1), o.transfer, o.gamma);
    light_.resize((size_t)width_ * (size_t)height_);
    const auto *base = static_cast<const unsigned char *>(v.pixels);
    for (int y = 0; y < height_; y++) {
        const unsigned char *row = base + (ptrdiff_t)y * row_stride;
        float *out = &light_[(size_t)y * (size_t)width_];
        for (int x = 0; x < width_; x++) {
            const unsigned char *p = row + (ptrdiff_t)x * pixel_stride;
            if (wide) {
                uint16_t g;
                std::memcpy(&g, p, sizeof g);
                out[x] = table[g];
            } else {
                out[x] = table[*p];
            }
        }
    }
}

double picture::reflectance(double light) const {
    if (!calibrated_)
        return light;
    const verify_calibration_t &c = calibration_;
    return c.reflectance[0] +
           (light - c.light[0]) * (c.reflectance[1] - c.reflectance[0]) / (c.light[1] - c.light[0]);
}

double picture::bilinear(point p) const {
    double x = std::clamp(p.x, 0.0, (double)(width_ - 1)), y = std::clamp(p.y, 0.0, (double)(height_ - 1));
    int x0 = std::min((int)x, width_ - 1), y0 = std::min((int)y, height_ - 1);
    int x1 = std::min(x0 + 1, width_ - 1), y1 = std::min(y0 + 1, height_ - 1);
    double tx = x - x0, ty = y - y0;
    double top = at(x0, y0) + tx * (at(x1, y0) - at(x0, y0));
    double bottom = at(x0, y1) + tx * (at(x1, y1) - at(x0, y1));
    return top + ty * (bottom - top);
}

const std::vector<double> &picture::row_prefix(int y) const {
    int &slot = prefix_slot_[(size_t)y];
    if (slot < 0) {
        // c[k]: the integral of the row from 0 to k.
        std::vector<double> c((size_t)width_);
        for (int k = 1; k < width_; k++)
            c[(size_t)k] = c[(size_t)k - 1] + 0.5 * (at(k - 1, y) + at(k, y));
        slot = (int)prefix_.size();
        prefix_.push_back(std::move(c));
    }
    return prefix_[(size_t)slot];
}

double picture::row_integral(const std::vector<double> &c, int y, double x) const {
    if (x <= 0)
        return at(0, y) * x;
    double last = width_ - 1;
    if (x >= last)
        return c.back() + at(width_ - 1, y) * (x - last);
    int k = (int)x;
    double t = x - k, f0 = at(k, y), f1 = at(k + 1, y);
    return c[(size_t)k] + t * f0 + 0.5 * t * t * (f1 - f0);
}

double picture::aperture(point p, double diameter) const {
    if (diameter < 1)
        return bilinear(p);
    double r = diameter / 2;
    // Chords a pixel apart, as the rows (at least three), each weighted by
    // its length.
    int chords = std::max(3, (int)std::ceil(diameter));
    double sum = 0, length = 0;
    for (int k = 0; k < chords; k++) {
        double dy = -r + (k + 0.5) * diameter / chords;
        double h = std::sqrt(std::max(r * r - dy * dy, 0.0));
        double y = std::clamp(p.y + dy, 0.0, (double)(height_ - 1));
        int y0 = std::min((int)y, height_ - 1), y1 = std::min(y0 + 1, height_ - 1);
        double ty = y - y0;
        const std::vector<double> &c0 = row_prefix(y0), &c1 = row_prefix(y1);
        double i0 = row_integral(c0, y0, p.x + h) - row_integral(c0, y0, p.x - h);
        double i1 = y1 == y0 ? i0 : row_integral(c1, y1, p.x + h) - row_integral(c1, y1, p.x - h);
        sum += i0 + ty * (i1 - i0);
        length += 2 * h;
    }
    return length > 0 ? sum / length : bilinear(p);
}

void picture::profile(point a, point b, size_t count, double diameter, std::vector<double> &light) const {
    light.resize(count);
    double steps = count > 1 ? (double)(count - 1) : 1.0;
    for (size_t i = 0; i < count; i++) {
        double t = (double)i / steps;
        light[i] = aperture({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}, diameter);
    }
}

} // namespace verify::image
