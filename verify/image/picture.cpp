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
      calibration_(o.calibration), prefix_((size_t)v.height) {
    bool wide = v.format == VERIFY_PIXEL_GREY16;
    ptrdiff_t pixel_stride = v.pixel_stride ? v.pixel_stride : (wide ? 2 : 1);
    ptrdiff_t row_stride = v.row_stride ? v.row_stride : (ptrdiff_t)v.width * pixel_stride;
    // One light level per grey level, so the curve is computed once each.
    std::vector<float> table(wide ? 65536 : 256);
    for (size_t g = 0; g < table.size(); g++)
        table[g] = (float)linear_light((double)g / (double)(table.size() - 1), o.transfer, o.gamma);
    // Every pixel is written below: no zeros first.
    light_ = std::make_unique_for_overwrite<float[]>((size_t)width_ * (size_t)height_);
    const auto *base = static_cast<const unsigned char *>(v.pixels);
    for (int y = 0; y < height_; y++) {
        const unsigned char *in = base + (ptrdiff_t)y * row_stride;
        float *out = light_.get() + (size_t)y * (size_t)width_;
        if (wide) {
            for (int x = 0; x < width_; x++) {
                uint16_t g;
                std::memcpy(&g, in + (ptrdiff_t)x * pixel_stride, sizeof g);
                out[x] = table[g];
            }
        } else if (pixel_stride == 1) {
            for (int x = 0; x < width_; x++)
                out[x] = table[in[x]];
        } else {
            for (int x = 0; x < width_; x++)
                out[x] = table[in[(ptrdiff_t)x * pixel_stride]];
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

const double *picture::fill_prefix(int y) const {
    // c[k]: the integral of the row from 0 to k.
    std::unique_ptr<double[]> &c = prefix_[(size_t)y];
    c = std::make_unique_for_overwrite<double[]>((size_t)width_);
    const float *f = row(y);
    c[0] = 0;
    for (int k = 1; k < width_; k++)
        c[(size_t)k] = c[(size_t)k - 1] + 0.5 * (f[k - 1] + f[k]);
    return c.get();
}

picture::place picture::place_of(double x) const {
    place at;
    double last = width_ - 1;
    if (x <= 0) {
        at.side = -1;
        at.t = x;
    } else if (x >= last) {
        at.side = 1;
        at.t = x - last;
    } else {
        at.k = (int)x;
        at.t = x - at.k;
        at.half_tt = 0.5 * at.t * at.t;
    }
    return at;
}

inline double picture::row_integral(const double *c, const float *f, const place &at) const {
    if (at.side < 0)
        return f[0] * at.t;
    if (at.side > 0)
        return c[width_ - 1] + f[width_ - 1] * at.t;
    return inner_integral(c, f, at.k, at.t, at.half_tt);
}

picture::chord picture::disc::beyond(int k) const {
    double dy = -r + (k + 0.5) * diameter / count;
    return {dy, std::sqrt(std::max(r * r - dy * dy, 0.0))};
}

picture::disc picture::disc_of(double diameter) {
    disc d;
    d.r = diameter / 2;
    d.diameter = diameter;
    d.count = std::max(3, (int)std::ceil(diameter));
    d.kept.reserve((size_t)std::min(d.count, kept_chords));
    for (int k = 0; k < d.count; k++) {
        chord c = d.at(k);
        if (k < kept_chords)
            d.kept.push_back(c);
        d.length += 2 * c.h;
    }
    return d;
}

double picture::aperture(point p, const disc &d, std::vector<rows_about> &rows) const {
    // Chords a pixel apart, as the rows, each weighted by its length.
    double sum = 0, last = width_ - 1;
    for (int k = 0; k < d.count; k++) {
        chord c = d.at(k);
        rows_about &r = rows[(size_t)k];
        find_rows(std::clamp(p.y + c.dy, 0.0, (double)(height_ - 1)), true, r);
        double right = p.x + c.h, left = p.x - c.h, i0, i1;
        if (left > 0 && right < last) {
            // Both ends between pixel centres, as nearly every chord's
            // are: the integrals without the image's edges.
            int kr = (int)right, kl = (int)left;
            double tr = right - kr, tl = left - kl;
            double hr = 0.5 * tr * tr, hl = 0.5 * tl * tl;
            i0 = inner_integral(r.c0, r.f0, kr, tr, hr) - inner_integral(r.c0, r.f0, kl, tl, hl);
            i1 = r.y1 == r.y0
                     ? i0
                     : inner_integral(r.c1, r.f1, kr, tr, hr) - inner_integral(r.c1, r.f1, kl, tl, hl);
        } else {
            place to = place_of(right), from = place_of(left);
            i0 = row_integral(r.c0, r.f0, to) - row_integral(r.c0, r.f0, from);
            i1 = r.y1 == r.y0 ? i0 : row_integral(r.c1, r.f1, to) - row_integral(r.c1, r.f1, from);
        }
        sum += i0 + r.ty * (i1 - i0);
    }
    if (d.length > 0)
        return sum / d.length;
    rows_about centre;
    return bilinear(p, centre);
}

void picture::profile(point a, point b, size_t count, double diameter, std::vector<double> &light) const {
    light.resize(count);
    double steps = count > 1 ? (double)(count - 1) : 1.0;
    auto at = [&](size_t i) {
        double t = (double)i / steps;
        return point{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    };
    if (diameter < 1) {
        rows_about rows;
        for (size_t i = 0; i < count; i++)
            light[i] = bilinear(at(i), rows);
        return;
    }
    disc d = disc_of(diameter);
    std::vector<rows_about> rows((size_t)d.count);
    for (size_t i = 0; i < count; i++)
        light[i] = aperture(at(i), d, rows);
}

} // namespace verify::image
