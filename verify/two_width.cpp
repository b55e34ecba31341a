// The reference threshold of a two-width character. The symbology
// standards' own wording of this decode was not at hand; this is the
// method their public summaries give: a threshold between the character's
// narrow and wide elements, and the decodability as the margin of the
// element nearest to it over half the distance between the two mean widths
// (1 for perfect widths, 0 for an element on the threshold).
#include "two_width.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace verify {

namespace {

// The n widths in ascending order: each one carried down past every wider
// one before it by a pair of min and max, without a branch the processor
// would have to guess (an insertion sort's exit guesses wrong about once a
// width).
template <int n> void sort_widths(const double *widths, double *sorted) {
    for (int k = 0; k < n; k++)
        sorted[k] = widths[k];
#pragma GCC unroll 16
    for (int k = 1; k < n; k++)
#pragma GCC unroll 16
        for (int j = k; j > 0; j--) {
            double lo = std::min(sorted[j - 1], sorted[j]), hi = std::max(sorted[j - 1], sorted[j]);
            sorted[j - 1] = lo;
            sorted[j] = hi;
        }
}

template <int... n>
void sort_widths(const double *widths, int count, double *sorted, std::integer_sequence<int, n...>) {
    ((count == n ? sort_widths<n>(widths, sorted) : void()), ...);
}

} // namespace

bool read_two_width(const double *widths, int n, int wide_count, two_width_char &out) {
    out = two_width_char();
    if (n < 2 || n > max_two_width_elements || wide_count < 1 || wide_count >= n)
        return false;
    double sorted[max_two_width_elements];
    sort_widths(widths, n, sorted, std::make_integer_sequence<int, max_two_width_elements + 1>());
    double narrow = 0, wide = 0;
    for (int k = 0; k < n - wide_count; k++)
        narrow += sorted[k];
    for (int k = n - wide_count; k < n; k++)
        wide += sorted[k];
    narrow /= n - wide_count;
    wide /= wide_count;
    if (!(wide > narrow))
        return false;
    double threshold = (narrow + wide) / 2;
    double widest_narrow = sorted[n - wide_count - 1], narrowest_wide = sorted[n - wide_count];
    if (!(widest_narrow <= threshold && narrowest_wide > threshold))
        return false;
    unsigned pattern = 0;
    for (int k = 0; k < n; k++)
        pattern = pattern << 1 | (widths[k] > threshold ? 1u : 0u);
    out.pattern = pattern;
    out.narrow = narrow;
    out.wide = wide;
    out.threshold = threshold;
    out.decodability =
        std::min(threshold - widest_narrow, narrowest_wide - threshold) / ((wide - narrow) / 2);
    return true;
}

double two_width_margin(const two_width_char &c, double width, bool wide) {
    double half = (c.wide - c.narrow) / 2;
    if (!(half > 0))
        return 0;
    return (wide ? width - c.threshold : c.threshold - width) / half;
}

} // namespace verify

namespace verify {

two_width_shape shape_of(const double *widths, unsigned pattern, int n, bool bar_first) {
    // Sums and counts by kind: [narrow, wide][space, bar].
    double sum[2][2] = {};
    int count[2][2] = {};
    two_width_shape s;
    for (int k = 0; k < n; k++) {
        bool bar = (k % 2 == 0) == bar_first;
        bool w = (pattern >> (n - 1 - k) & 1u) != 0;
        sum[w][bar] += widths[k];
        count[w][bar]++;
        s.width += widths[k];
        s.wide += w;
    }
    s.narrow = n - s.wide;
    int bars = bar_first ? (n + 1) / 2 : n / 2;
    s.bars_minus_spaces = bars - (n - bars);
    // The gain from each kind that has both bars and spaces.
    double gain = 0;
    int kinds = 0;
    for (int kind = 0; kind < 2; kind++)
        if (count[kind][0] && count[kind][1]) {
            gain += (sum[kind][1] / count[kind][1] - sum[kind][0] / count[kind][0]) / 2;
            kinds++;
        }
    s.gain = kinds ? gain / kinds : 0;
    // Each kind's width: the mean of its bars less the gain and of its
    // spaces plus the gain, over those present.
    double mean[2] = {};
    for (int kind = 0; kind < 2; kind++) {
        int present = 0;
        for (int bar = 0; bar < 2; bar++)
            if (count[kind][bar]) {
                mean[kind] += sum[kind][bar] / count[kind][bar] + (bar ? -s.gain : s.gain);
                present++;
            }
        mean[kind] = present ? mean[kind] / present : 0;
    }
    s.narrow_mean = mean[0];
    s.wide_mean = mean[1];
    return s;
}

namespace {

// Room for the medians, kept per thread and given back when a symbol of
// more characters than kept_values grew it.
constexpr size_t kept_values = 4096;
thread_local std::vector<double> values_kept;
thread_local std::vector<two_width_shape> shapes_kept;

} // namespace

std::vector<two_width_shape> &shape_room() {
    if (shapes_kept.capacity() > kept_values)
        shapes_kept = {};
    shapes_kept.clear();
    return shapes_kept;
}

namespace {

// The median of the values, which it reorders.
double median(std::vector<double> &v) {
    if (v.empty())
        return 0;
    size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + (ptrdiff_t)mid, v.end());
    double upper = v[mid];
    if (v.size() % 2)
        return upper;
    double lower = *std::max_element(v.begin(), v.begin() + (ptrdiff_t)mid);
    return (lower + upper) / 2;
}

} // namespace

two_width_dimensions dimensions_of(const two_width_shape *shapes, size_t count) {
    // One buffer for the three medians in turn, in the thread's room.
    std::vector<double> &values = values_kept;
    if (values.capacity() > kept_values)
        values = {};
    two_width_dimensions d;
    values.clear();
    for (size_t k = 0; k < count; k++)
        if (shapes[k].wide && shapes[k].narrow_mean > 0)
            values.push_back(shapes[k].wide_mean / shapes[k].narrow_mean);
    d.ratio = median(values);
    values.clear();
    for (size_t k = 0; k < count; k++)
        values.push_back(shapes[k].gain);
    d.gain = median(values);
    values.clear();
    for (size_t k = 0; k < count; k++) {
        const two_width_shape &s = shapes[k];
        double modules = s.narrow + d.ratio * s.wide;
        if (modules > 0)
            values.push_back((s.width - s.bars_minus_spaces * s.gain) / modules);
    }
    d.x = median(values);
    return d;
}

} // namespace verify
