// The reference threshold of a two-width character. The symbology
// standards' own wording of this decode was not at hand; this is the
// method their public summaries give: a threshold between the character's
// narrow and wide elements, and the decodability as the margin of the
// element nearest to it over half the distance between the two mean widths
// (1 for perfect widths, 0 for an element on the threshold).
#include "two_width.h"

#include <algorithm>
#include <vector>

namespace verify {

bool read_two_width(const double *widths, int n, int wide_count, two_width_char &out) {
    out = two_width_char();
    if (n < 2 || n > max_two_width_elements || wide_count < 1 || wide_count >= n)
        return false;
    double sorted[max_two_width_elements];
    // Sorted by insertion, as std::sort sorts so few, but without its calls
    // to memmove for each width smaller than all before it.
    for (int k = 0; k < n; k++) {
        double v = widths[k];
        int j = k;
        for (; j > 0 && sorted[j - 1] > v; j--)
            sorted[j] = sorted[j - 1];
        sorted[j] = v;
    }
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

two_width_shape shape_of(const double *widths, const bool *wide, int n, bool bar_first) {
    // Sums and counts by kind: [narrow, wide][space, bar].
    double sum[2][2] = {};
    int count[2][2] = {};
    two_width_shape s;
    for (int k = 0; k < n; k++) {
        bool bar = (k % 2 == 0) == bar_first;
        sum[wide[k]][bar] += widths[k];
        count[wide[k]][bar]++;
        s.width += widths[k];
        (wide[k] ? s.wide : s.narrow)++;
        s.bars_minus_spaces += bar ? 1 : -1;
    }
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

two_width_shape shape_of(const double *widths, unsigned pattern, int n, bool bar_first) {
    bool wide[max_two_width_elements];
    for (int k = 0; k < n; k++)
        wide[k] = (pattern >> (n - 1 - k) & 1u) != 0;
    return shape_of(widths, wide, n, bar_first);
}

namespace {

double median(std::vector<double> v) {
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
    std::vector<double> ratios, gains, xs;
    for (size_t k = 0; k < count; k++) {
        const two_width_shape &s = shapes[k];
        gains.push_back(s.gain);
        if (s.wide && s.narrow_mean > 0)
            ratios.push_back(s.wide_mean / s.narrow_mean);
    }
    two_width_dimensions d;
    d.ratio = median(ratios);
    d.gain = median(gains);
    for (size_t k = 0; k < count; k++) {
        const two_width_shape &s = shapes[k];
        double modules = s.narrow + d.ratio * s.wide;
        if (modules > 0)
            xs.push_back((s.width - s.bars_minus_spaces * s.gain) / modules);
    }
    d.x = median(xs);
    return d;
}

} // namespace verify
