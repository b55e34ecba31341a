// Readings too marginal to be trusted with their data.
#pragma once

#include <cstdio>

#include "decoder.h"
#include "grades.h"

namespace verify {

// A reading whose decodability grades 0 (V below 0.20) is reported as
// decoded, its Decodability graded 0.0 by its value, where the symbology's
// checks keep such readings right: Code 93 (two check characters) and
// DataBar (its checksum over every character's widths). Every other
// symbology refuses it (decoder::marginal_floor): on 10,000 profiles each
// of zint's symbols degraded by blur, noise, bar gain and spots
// (tests/verify/test_no_misread.cpp), readings below 0.20 of Code 39,
// Codabar, MSI, EAN-13, EAN-8, UPC-E, the add-ons, Interleaved 2 of 5 and
// Code 128 included misread data that met every check (EAN/UPC digits 1
// and 7 or 2 and 8 swapped in numbers that leave the check digit right,
// Code 128 pairs of code set C), and a scan that decodes to other data
// fails a whole symbol. True, with the reason, when refused.
inline bool too_marginal(decode_output &out, int reached, double decodability) {
    if (grade_decodability(decodability) > 0)
        return false;
    char text[80];
    std::snprintf(text, sizeof text, "decodability %.2f grades 0: too marginal to read", decodability);
    decode_failure(out, reached, text);
    return true;
}

} // namespace verify
