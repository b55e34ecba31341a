// The verification record as lines of text: the verdict with each
// requirement met, failed or not checked, who verified what, the
// conditions (calibration, light, aperture, X-dimension), and the symbol's
// dimensional figures and diagnostics.
#pragma once

#include <string>

#include "record/record.h"

namespace host {

std::string verification_text(const verification_record &r);

// The line that names the history entry keeping the record ("  History
// entry      12 3f0c...e1"); "" where it was not kept.
std::string history_entry_text(const history_mark &entry);

// A run from a reader as its standard output shows it, piece by piece:
// scan k's line of block characters (from 1); after the scans, the
// symbol's report, the record's lines and the history entry's. Each scan's
// row of grades (scan_row) follows its line.
std::string scan_line(long long k, const std::vector<uint8_t> &samples, unsigned calmin, unsigned calmax);
std::string reader_record_text(const verification_record &r, const history_mark &entry);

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
