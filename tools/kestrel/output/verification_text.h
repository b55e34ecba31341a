// The verification record as lines of text: the verdict with each
// requirement met, failed or not checked, who verified what, the
// conditions (calibration, light, aperture, X-dimension), and the symbol's
// dimensional figures and diagnostics.
#pragma once

#include <string>

#include "record/record.h"

namespace host {

std::string verification_text(const verification_record &r);

// What the calibration was, for every output: "uncalibrated: ..." or
// "reader record (calibration file ...), made 2024-05-01 12:00 CEST".
std::string calibration_text(const calibration_info &c);
// "0.331 mm (8.02 samples of 0.0413 mm)" or "8.02 samples, not known in mm:
// why"; `brief` leaves out why (the verdict says it).
std::string x_dimension_text(const verification_record &r, bool brief = false);
// "06 (0.150 mm), given", or "not known, none in the notation: why; 10
// (0.250 mm) suits this X-dimension"; `brief` leaves out why.
std::string aperture_condition_text(const conditions &c, bool brief = false);
// "660 nm (the reader's record)" or "not known".
std::string light_text(int light_nm);

} // namespace host
