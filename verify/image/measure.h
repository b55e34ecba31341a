// The measurement on an image: each symbol found, its scan lines across the
// inspection band sampled through the aperture, graded line by line and as
// a symbol. Throws std::bad_alloc only.
#pragma once

#include <kestrel/verify.h>

namespace verify::image {

// Where each scan line's profile of a result goes: call(context, symbol,
// line, reflectance, count) for every line of every symbol taken; no call
// when null.
struct line_profiles {
    verify_image_profile_fn call = nullptr;
    void *context = nullptr;
};

// Fills `result` for a view and options that passed their checks.
void grade_image(const verify_image_t &view, const verify_image_options_t &options,
                 verify_image_result_t &result, const line_profiles &each = {});

// The card's dark and light patch; false when it shows no two distinct ones.
bool calibrate(const verify_image_t &card, const verify_image_options_t &options, double dark, double light,
               verify_calibration_t &calibration);

} // namespace verify::image
