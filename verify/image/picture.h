// An image as the measurement sees it: the caller's pixels turned into
// linear light (0..1) through the transfer curve, sampled at sub-pixel
// points, bilinearly or as the mean over a disc (the synthetic aperture),
// and light turned into reflectance through the calibration.
#pragma once

#include <kestrel/verify.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace verify::image {

// The problem of a view or of image options: "" when they are fine.
std::string view_problem(const verify_image_t &view);
std::string options_problem(const verify_image_options_t &options);

struct point {
    double x = 0, y = 0;
};
inline point operator+(point a, point b) { return {a.x + b.x, a.y + b.y}; }
inline point operator*(double k, point a) { return {k * a.x, k * a.y}; }

class picture {
public:
    // The view and options must have passed view_problem and options_problem.
    picture(const verify_image_t &view, const verify_image_options_t &options);

    int width() const { return width_; }
    int height() const { return height_; }
    double dpi() const { return dpi_; }
    // Linear light of pixel (x, y), inside the image, and of row y's pixels.
    float at(int x, int y) const { return row(y)[x]; }
    const float *row(int y) const { return light_.get() + (size_t)y * (size_t)width_; }
    std::span<const float> light() const { return {light_.get(), (size_t)width_ * (size_t)height_}; }

    // Reflectance of a light level through the calibration (or the light
    // itself, uncalibrated).
    double reflectance(double light) const;

    // `count` samples from a to b (count >= 2; one sample lies at a): the
    // mean light over a disc of the given diameter (at most
    // VERIFY_IMAGE_MAX_APERTURE) centred on each (bilinear below one pixel
    // across).
    void profile(point a, point b, size_t count, double diameter, std::vector<double> &light) const;

private:
    // A disc as horizontal chords a pixel apart (at least three), each
    // one's offset from the centre and half its length, and the sum of
    // their lengths. The chords of a disc up to kept_chords across are
    // worked out once for a whole line.
    struct chord {
        double dy, h;
    };
    static constexpr int kept_chords = 1024;
    struct disc {
        double r = 0, diameter = 0;
        int count = 0;
        std::vector<chord> kept;
        double length = 0;
        chord at(int k) const { return k < (int)kept.size() ? kept[(size_t)k] : beyond(k); }
        chord beyond(int k) const;
    };
    static disc disc_of(double diameter);
    // The two rows about a height y within the image (y0 and the row
    // below, or y0 again at the last row), y's share of the way between
    // them, their light and, with `sums`, their running sums. A line
    // parallel to the rows stays at one height: a sampler keeps the rows
    // it found and finds them again only when the height changes.
    struct rows_about {
        double y = NAN; // the height they were found for
        int y0 = 0, y1 = 0;
        double ty = 0;
        const float *f0 = nullptr, *f1 = nullptr;
        const double *c0 = nullptr, *c1 = nullptr;
    };
    void find_rows(double y, bool sums, rows_about &rows) const {
        if (y == rows.y && (!sums || rows.c0))
            return;
        rows.y = y;
        rows.y0 = std::min((int)y, height_ - 1);
        rows.y1 = std::min(rows.y0 + 1, height_ - 1);
        rows.ty = y - rows.y0;
        rows.f0 = row(rows.y0);
        rows.f1 = row(rows.y1);
        if (sums) {
            rows.c0 = row_prefix(rows.y0);
            rows.c1 = row_prefix(rows.y1);
        }
    }
    // Light at a point, interpolated between the four nearest pixels; the
    // border pixels reach on beyond the image. `rows` as find_rows keeps them.
    double bilinear(point p, rows_about &rows) const {
        double x = std::clamp(p.x, 0.0, (double)(width_ - 1));
        find_rows(std::clamp(p.y, 0.0, (double)(height_ - 1)), false, rows);
        int x0 = std::min((int)x, width_ - 1), x1 = std::min(x0 + 1, width_ - 1);
        double tx = x - x0;
        const float *r0 = rows.f0, *r1 = rows.f1;
        double top = r0[x0] + tx * (r0[x1] - r0[x0]);
        double bottom = r1[x0] + tx * (r1[x1] - r1[x0]);
        return top + rows.ty * (bottom - top);
    }
    // Mean light over a disc centred on p; `rows` holds each chord's rows
    // as find_rows keeps them (d.count of them).
    double aperture(point p, const disc &d, std::vector<rows_about> &rows) const;
    // Running sums of row y (see row_integral), computed on first use.
    const double *row_prefix(int y) const {
        const double *c = prefix_[(size_t)y].get();
        return c ? c : fill_prefix(y);
    }
    const double *fill_prefix(int y) const;
    // A point x along a row, as the integral up to it reads the row: before
    // the first pixel's centre (side -1, t = x), past the last one's (side
    // 1, t = x less the last centre), or between pixel k and k + 1 (t the
    // share of the way, half_tt = t * t / 2). The same for every row.
    struct place {
        int side = 0, k = 0;
        double t = 0, half_tt = 0;
    };
    place place_of(double x) const;
    // Integral of a row's light f, linear between pixel centres, from 0 to
    // a place, from its running sums.
    double row_integral(const double *prefix, const float *f, const place &at) const;
    // The same between pixel k and k + 1 (side 0), t and half_tt as there.
    static double inner_integral(const double *prefix, const float *f, int k, double t, double half_tt) {
        double f0 = f[k], f1 = f[k + 1];
        return prefix[(size_t)k] + t * f0 + half_tt * (f1 - f0);
    }

    int width_ = 0, height_ = 0;
    double dpi_ = 0;
    std::unique_ptr<float[]> light_;
    bool calibrated_ = false;
    verify_calibration_t calibration_{};
    // The running sums of the rows the aperture has reached (null before
    // a row's first use).
    mutable std::vector<std::unique_ptr<double[]>> prefix_;
};

// Linear light of a grey level 0..1 through a transfer curve.
double linear_light(double grey, int transfer, double gamma);

} // namespace verify::image
