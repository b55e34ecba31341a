// Symbols of discrete two-width symbologies (Code 39, Codabar): characters
// separated by inter-character spaces, from a start to a stop character.
#pragma once

#include <span>
#include <string>

#include "decoder.h"
#include "two_width.h"

namespace verify {

struct discrete_symbology {
    const char *name; // for the failure reasons: "Code 39"
    int elements;     // per character
    // The character of `elements` widths, 0 when they are none; `c` gets
    // its reading.
    char (*read_char)(const double *widths, two_width_char &c);
    bool (*is_start_stop)(char c);
    // Whether `elements` widths may read as a start character: false only
    // where read_char would not give one, so that a start that is not
    // there is passed over without reading it.
    bool (*may_start)(const double *widths);
    // The widest inter-character gap allowed at an X-dimension of x
    // samples, with mm_per_sample (0 unknown) for limits in mm.
    double (*gap_limit)(double x, double mm_per_sample);
};

struct discrete_symbol {
    double decodability = 1;    // the lowest character's
    two_width_dimensions shape; // X (the symbol's module), ratio and gain
    int last = 0;               // index of the stop character's last bar
    double gap_max = 0;         // the widest inter-character gap, samples
    double gap_limit = 0;       // the limit at the symbol's X
    int limit_char = 0;         // index in the characters of the one of the lowest decodability
    int limit_element = 0;      // index in the widths of its first element
};

// Reads characters from widths[start] on: the first must be a start
// character; the symbol ends at the next start/stop character, which must
// be followed by a space wider than the inter-character gap limit (or by
// the end of the profile). A space that wide after any other character
// breaks the symbol. The characters, start and stop included, are read
// into out.data. false with the reason in `out`.
bool read_discrete(const decode_input &in, int start, const discrete_symbology &s, discrete_symbol &symbol,
                   decode_output &out);

// The symbol's figures into out: decodability, module, ratio, gain, gap,
// the limiting character, the last bar.
void report_discrete(const discrete_symbol &symbol, int start, int elements, decode_output &out);

} // namespace verify
