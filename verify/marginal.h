// Readings too marginal to be trusted with their data.
#pragma once

#include <cstdio>

#include "decoder.h"
#include "grades.h"

namespace verify {

// A reading whose decodability grades 0 (V below 0.20) is reported as
// decoded, its Decodability graded 0.0 by its value, wherever the
// symbology's checks make a misread of that reading unlikely. Where they do
// not, such a reading is refused: with blur that far, several misread
// characters may still meet the checks, and a scan that decodes to other
// data fails a whole symbol. The symbologies that refuse are Code 128
// (misread pairs of code set C meet both its check character and its
// bar-sum check), Interleaved 2 of 5 (every five widths with two wide read
// as a digit, and no check digit is needed), UPC-E and the EAN/UPC add-ons
// (a parity pattern their only check). True, with the reason, when refused.
inline bool too_marginal(decode_output &out, int reached, double decodability) {
    if (grade_decodability(decodability) > 0)
        return false;
    char text[80];
    std::snprintf(text, sizeof text, "decodability %.2f grades 0: too marginal to read", decodability);
    decode_failure(out, reached, text);
    return true;
}

} // namespace verify
