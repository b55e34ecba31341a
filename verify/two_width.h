// Characters of two-width symbologies (Code 39, Interleaved 2 of 5,
// Codabar, MSI) read with a reference threshold of their own, and their
// decodability.
#pragma once

#include <cstddef>
#include <vector>

namespace verify {

// At most this many elements make one character (an Interleaved 2 of 5
// pair).
constexpr int max_two_width_elements = 10;

struct two_width_char {
    unsigned pattern = 0;    // a bit per element, 1 wide; the first element in the highest bit
    double narrow = 0;       // mean width of the narrow elements
    double wide = 0;         // mean width of the wide elements
    double threshold = 0;    // the reference threshold RT
    double decodability = 0; // V = K / ((wide - narrow) / 2)
};

// Reads the n widths of one character of which `wide_count` are wide. RT
// lies midway between the mean of the wide_count widest widths and the mean
// of the others; an element wider than RT is wide. K is the margin of the
// element nearest to RT: min(RT - widest narrow, narrowest wide - RT).
// false when the widths do not split into wide_count wide elements and the
// rest (equal widths, or RT leaving another count on either side).
bool read_two_width(const double *widths, int n, int wide_count, two_width_char &out);

// The decodability of a single element of a guard pattern (start or stop
// parts outside any character) against a neighbouring character's
// threshold: its margin on the side it must be on, over the same half
// distance; negative when it lies on the wrong side.
double two_width_margin(const two_width_char &c, double width, bool wide);

} // namespace verify

namespace verify {

// What one character tells of its symbol's X-dimension, wide:narrow ratio
// and bar gain. Bars and spaces are weighted equally, so that a uniform
// gain (bars wider, spaces narrower by the same amount) moves neither mean.
struct two_width_shape {
    double width = 0;          // the sum of its elements
    int narrow = 0, wide = 0;  // counts
    int bars_minus_spaces = 0; // bars less spaces
    double narrow_mean = 0;    // narrow width, the gain taken out
    double wide_mean = 0;      // wide width, the gain taken out; 0 without wide elements
    double gain = 0;           // half the difference between bars and spaces of one kind
};

// The shape of n elements whose first is a bar when `bar_first`, read as
// the pattern (the first element in the highest of n bits, 1 wide) says.
two_width_shape shape_of(const double *widths, unsigned pattern, int n, bool bar_first);

// A symbol's figures from its characters' shapes: N is the median of their
// wide:narrow ratios, the gain the median of theirs, and X the median of
// their widths less (bars - spaces) times their gain over n + N w. The
// median, so that one faulty element moves only its own character's.
struct two_width_dimensions {
    double x = 0, ratio = 0, gain = 0;
};
two_width_dimensions dimensions_of(const two_width_shape *shapes, size_t count);

// Room for a symbol's character shapes, kept per thread so that a decode
// allocates none: emptied for each decode that asks for it (one decode at
// a time uses it).
std::vector<two_width_shape> &shape_room();

} // namespace verify
