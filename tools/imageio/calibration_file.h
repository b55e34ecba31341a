// An image calibration kept in a file for reuse: the light of a reference
// card's dark and light patch and the reflectances the card states.
#pragma once

#include <kestrel/verify.h>

#include <string>

namespace imageio {

// Text lines "dark LIGHT REFLECTANCE" and "light LIGHT REFLECTANCE" under
// a comment; false with the reason.
bool save_calibration(const std::string &path, const verify_calibration_t &calibration, std::string &error);
bool load_calibration(const std::string &path, verify_calibration_t &calibration, std::string &error);

} // namespace imageio
