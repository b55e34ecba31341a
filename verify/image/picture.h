// An image as the measurement sees it: the caller's pixels turned into
// linear light (0..1) through the transfer curve, sampled at sub-pixel
// points, bilinearly or as the mean over a disc (the synthetic aperture),
// and light turned into reflectance through the calibration.
#pragma once

#include <kestrel/verify.h>

#include <deque>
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
    // Linear light of pixel (x, y), inside the image.
    float at(int x, int y) const { return light_[(size_t)y * (size_t)width_ + (size_t)x]; }
    const std::vector<float> &light() const { return light_; }

    // Light at a point, interpolated between the four nearest pixels; the
    // border pixels reach on beyond the image.
    double bilinear(point p) const;
    // Mean light over a disc of the given diameter centred on p (bilinear
    // below one pixel across).
    double aperture(point p, double diameter) const;
    // Reflectance of a light level through the calibration (or the light
    // itself, uncalibrated).
    double reflectance(double light) const;

    // `count` samples from a to b (count >= 2; one sample lies at a).
    void profile(point a, point b, size_t count, double diameter, std::vector<double> &light) const;

private:
    // Running sums of row y (see row_integral), computed on first use.
    const std::vector<double> &row_prefix(int y) const;
    // Integral of row y's light, linear between pixel centres, from 0 to x.
    double row_integral(const std::vector<double> &prefix, int y, double x) const;

    int width_ = 0, height_ = 0;
    double dpi_ = 0;
    std::vector<float> light_;
    bool calibrated_ = false;
    verify_calibration_t calibration_{};
    // The running sums of the rows the aperture has reached, and each
    // row's place among them (-1 before its first use).
    mutable std::deque<std::vector<double>> prefix_; // a deque: references stay valid as it grows
    mutable std::vector<int> prefix_slot_;
};

// Linear light of a grey level 0..1 through a transfer curve.
double linear_light(double grey, int transfer, double gamma);

} // namespace verify::image
