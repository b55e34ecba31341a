// Scan reflectance profile parameters: Rmin, Rmax, symbol contrast, the
// global threshold, the elements with their edges, reflectances and
// non-uniformity, and the same measured again over the part of a profile
// that holds the symbol and its required quiet zones.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace verify {

// A profile's samples as the measurement reads them: each sample's key,
// which orders the samples as their reflectances do (equal keys, equal
// reflectances), and its reflectance. Comparisons run on the keys, eight
// or sixteen at a time where they are bytes; arithmetic on reflectances.

// Reflectances limited to 0..1: each sample is its own key.
struct reflectances {
    using key = double;
    const double *keys;
    int count;
    double value(int i) const { return keys[i]; }
    double value_of(key k) const { return k; }
    reflectances part(int from, int n) const { return {keys + from, n}; }
};

// 8-bit levels and the reflectance of each level, which rises with the
// level: equal levels have equal reflectances and a higher level a higher
// one (levels that a calibration limits to 0 or 1 are brought together
// into one first). Its keys are followed by readable_past_end more bytes
// of any value.
struct levels {
    // The keys may be read this far past the end of the view: a whole
    // vector of them from any key in it.
    static constexpr int readable_past_end = 16;
    using key = uint8_t;
    const uint8_t *keys;
    int count;
    const double *table; // 256 reflectances
    double value(int i) const { return table[keys[i]]; }
    double value_of(key k) const { return table[k]; }
    levels part(int from, int n) const { return {keys + from, n, table}; }
};

// A run of samples on one side of the global threshold: a bar at or below
// it, a space above it. Positions are in samples, sample i centred on i.
// A plain aggregate, zero when made as element{} or element(), so that a
// profile's elements are copied as bytes.
struct element {
    bool bar;
    int first, last; // the samples it holds
    int at;          // the sample of its extreme
    double start, end;
    double extreme; // Rb (lowest) of a bar, Rs (highest) of a space
    double ern;     // element reflectance non-uniformity
    double width() const { return end - start; }
};
static_assert(std::is_trivial_v<element>);

struct profile {
    double rmin = 0, rmax = 0;
    double sc = 0; // Rmax - Rmin
    double gt = 0; // Rmin + SC/2
    std::vector<element> elements;
};

// Measures a profile: extremes, threshold and elements with their edges
// and extremes, but not their non-uniformity, which only a graded profile
// needs (measure_erns). Without contrast there are no elements. The
// profile's vectors keep their room.
template <typename View> void measure(const View &v, profile &p);

// The non-uniformity of every element of a measured profile.
template <typename View> void measure_erns(const View &v, profile &p);

// Measures samples from..to of a profile already measured as `whole`: its
// own extremes and threshold, and its elements with their non-uniformity,
// the outer ones ending at the part's bounds (from - 0.5 and to + 0.5).
// Positions stay those of the whole profile.
template <typename View>
void measure_region(const View &v, const profile &whole, int from, int to, profile &region);

// The sample of an element's lowest valley (a bar: its highest peak): the
// first of the lowest left of its top, else the last of the lowest right
// of it; -1 without a valley (ern 0).
template <typename View> int defect_position(const View &v, const element &e);

} // namespace verify
