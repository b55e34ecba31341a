// The C API of the image measurement: arguments checked, defaults for a
// null options pointer, and no exception ever crossing into the caller.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine.h"
#include "measure.h"
#include "picture.h"

using namespace verify::image;

namespace {

const verify_image_options_t default_image_options = {};

std::string problem_of(const verify_image_t *image, const verify_image_options_t &options) {
    if (!image)
        return "no image given";
    std::string problem = view_problem(*image);
    if (problem.empty())
        problem = options_problem(options);
    if (problem.empty())
        problem = verify::options_problem(options.grade);
    return problem;
}

int refuse(verify_image_result_t &result, const std::string &reason, int code) {
    std::memset(&result, 0, sizeof result);
    std::snprintf(result.note, sizeof result.note, "%s", reason.c_str());
    return code;
}

} // namespace

extern "C" {

VERIFY_API int verify_image(const verify_image_t *image, const verify_image_options_t *options,
                            verify_image_result_t *result) {
    return verify_image_profiles(image, options, result, nullptr, nullptr);
}

VERIFY_API int verify_image_profiles(const verify_image_t *image, const verify_image_options_t *options,
                                     verify_image_result_t *result, verify_image_profile_fn each,
                                     void *context) {
    if (!result)
        return VERIFY_ERR_ARGUMENT;
    const verify_image_options_t &o = options ? *options : default_image_options;
    try {
        std::string problem = problem_of(image, o);
        if (!problem.empty())
            return refuse(*result, problem, VERIFY_ERR_ARGUMENT);
        grade_image(*image, o, *result, {each, context});
        return VERIFY_OK;
    } catch (...) {
        // Only std::bad_alloc is thrown inside; nothing may reach a C caller.
        return refuse(*result, "out of memory", VERIFY_ERR_INTERNAL);
    }
}

VERIFY_API int verify_image_line(const verify_image_t *image, const verify_image_options_t *options,
                                 verify_point_t start, verify_point_t end, double aperture,
                                 double *reflectance, size_t count) {
    const verify_image_options_t &o = options ? *options : default_image_options;
    if (!reflectance || count < 2 || !std::isfinite(start.x) || !std::isfinite(start.y) ||
        !std::isfinite(end.x) || !std::isfinite(end.y) ||
        !(aperture >= 0 && aperture <= VERIFY_IMAGE_MAX_APERTURE))
        return VERIFY_ERR_ARGUMENT;
    try {
        if (!problem_of(image, o).empty())
            return VERIFY_ERR_ARGUMENT;
        picture pic(*image, o);
        std::vector<double> light;
        pic.profile({start.x, start.y}, {end.x, end.y}, count, aperture, light);
        for (size_t i = 0; i < count; i++)
            reflectance[i] = pic.reflectance(light[i]);
        return VERIFY_OK;
    } catch (...) {
        return VERIFY_ERR_INTERNAL;
    }
}

VERIFY_API int verify_image_calibrate(const verify_image_t *card, const verify_image_options_t *options,
                                      double dark_reflectance, double light_reflectance,
                                      verify_calibration_t *calibration) {
    const verify_image_options_t &o = options ? *options : default_image_options;
    if (!calibration)
        return VERIFY_ERR_ARGUMENT;
    *calibration = {};
    if (!(dark_reflectance >= 0 && dark_reflectance < light_reflectance && light_reflectance <= 1))
        return VERIFY_ERR_ARGUMENT;
    try {
        if (!problem_of(card, o).empty())
            return VERIFY_ERR_ARGUMENT;
        return calibrate(*card, o, dark_reflectance, light_reflectance, *calibration) ? VERIFY_OK
                                                                                      : VERIFY_ERR_ARGUMENT;
    } catch (...) {
        return VERIFY_ERR_INTERNAL;
    }
}

} // extern "C"
