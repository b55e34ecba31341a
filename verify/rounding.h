// Rounding to the nearest whole number, halves away from zero, as
// std::round and std::lround do, without the call into the maths library
// that they take on processors of the x86-64 baseline: worked out here for
// numbers under 2^52 in size (the only ones with a fraction), by the
// library beyond.
#pragma once

#include <cmath>

namespace verify {

// From 2^52 on every double is a whole number.
constexpr double all_whole = 4503599627370496.0;

// The nearest whole number to x, halves away from zero, for |x| under
// all_whole.
inline long long nearest_whole(double x) {
    long long towards_zero = (long long)x;
    double fraction = x - (double)towards_zero; // exact: x less its whole part
    // One more or one less from the comparisons themselves, in whole
    // numbers, which the compiler adds without a branch: one here was
    // guessed wrong about every other number.
    return towards_zero + (fraction >= 0.5) - (fraction <= -0.5);
}

inline double round_half_away(double x) {
    if (!(std::fabs(x) < all_whole))
        return std::round(x);
    return std::copysign((double)nearest_whole(x), x); // -0.3 rounds to -0.0
}

inline long round_to_long(double x) {
    if (!(std::fabs(x) < all_whole))
        return std::lround(x);
    return (long)round_half_away(x);
}

} // namespace verify
