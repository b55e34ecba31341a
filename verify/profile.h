// Scan reflectance profile parameters: Rmin, Rmax, symbol contrast, the
// global threshold, the elements with their edges, reflectances and
// non-uniformity, the edge contrast and defects over a run of elements, and
// the same measured again over the part of a profile that holds the symbol
// and its required quiet zones.
#pragma once

#include <span>
#include <vector>

namespace verify {

// A run of samples on one side of the global threshold: a bar at or below
// it, a space above it. Positions are in samples, sample i centred on i.
struct element {
    bool bar = false;
    int first = 0, last = 0; // the samples it holds
    int at = 0;              // the sample of its extreme
    double start = 0, end = 0;
    double extreme = 0; // Rb (lowest) of a bar, Rs (highest) of a space
    double inner = 0;   // the other end of its samples: a bar's highest, a space's lowest
    double ern = 0;     // element reflectance non-uniformity
    double width() const { return end - start; }
};

struct profile {
    double rmin = 0, rmax = 0;
    double sc = 0; // Rmax - Rmin
    double gt = 0; // Rmin + SC/2
    std::vector<element> elements;
};

// Measures a profile of reflectances: extremes, threshold and elements
// with their edges and extremes, but not their non-uniformity, which only a
// graded profile needs (measure_erns). Without contrast there are no
// elements.
void measure(std::span<const double> r, profile &p);

// The non-uniformity of every element of a measured profile.
void measure_erns(std::span<const double> r, profile &p);

// Measures r[from..to] of a profile already measured as `whole`: its own
// extremes and threshold, and its elements with their non-uniformity, the
// outer ones ending at the part's bounds (from - 0.5 and to + 0.5).
// Positions stay those of r.
void measure_region(std::span<const double> r, const profile &whole, int from, int to, profile &region);

// Smallest Rs - Rb of adjoining elements among elements[from..to], and the
// element with the largest non-uniformity there. 0 with fewer than two
// elements; the index is -1 when no element has any.
double edge_contrast_min(const profile &p, size_t from, size_t to);
int ern_max_element(const profile &p, size_t from, size_t to);

// The sample of an element's lowest valley (a bar: its highest peak): the
// first of the lowest left of its top, else the last of the lowest right
// of it; -1 without a valley (ern 0).
int defect_position(std::span<const double> r, const element &e);

} // namespace verify
