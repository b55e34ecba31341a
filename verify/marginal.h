// Readings too marginal, or too likely a piece of a longer symbol, to be
// trusted with their data.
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

// Interleaved 2 of 5, Codabar and MSI start and stop with patterns that
// also occur inside symbols, theirs and others', and carry no check over
// their characters' places: a space inside a symbol (at most about 3 X for
// a wide space, more with bar loss) followed by the rest of a symbol reads
// as one of their symbols' quiet zone and a shorter symbol. A reading of
// theirs whose quiet zone on either side is less than half its minimum is
// therefore refused (zxing-cpp's Interleaved 2 of 5 reader asks 6 X of the
// 10 X for the same reason); from half the minimum up, a quiet zone that
// falls short is graded 0.0 as for any symbology. `before` and `after`
// are the measured spaces. True, with the reason, when refused.
inline bool too_partial(decode_output &out, double before, double after) {
    double measured[2] = {before, after}, required[2] = {out.quiet_before, out.quiet_after};
    for (int k = 0; k < 2; k++) {
        double side = required[k] > 0 ? measured[k] / required[k] : 1;
        if (side >= 0.5)
            continue;
        char text[120];
        std::snprintf(
            text, sizeof text,
            "the quiet zone %s the symbol is %.2f of its minimum, under half: it may be a piece of a "
            "longer symbol",
            k == 0 ? "before" : "after", side);
        decode_failure(out, out.last, text);
        return true;
    }
    return false;
}

} // namespace verify
