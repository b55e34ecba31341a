// Profile parameters. Elements are runs on either side of the global
// threshold; each edge between two elements lies where the profile crosses
// the midpoint between the space's Rs and the bar's Rb, searched between
// the two extremes and nearest to where the profile crosses the threshold.
// An element's non-uniformity is measured between its two edges.
#include "profile.h"

#include <algorithm>
#include <cmath>

namespace verify {

double non_uniformity(const double *r, size_t n, bool bar, size_t *valley) {
    if (n < 3)
        return 0; // no valley between two samples
    double sign = bar ? -1 : 1;
    // The highest point (its first sample): every sample before it has a
    // higher one on its right, every sample after it one on its left, so
    // each side needs only the other half of the test.
    size_t top = 0;
    for (size_t k = 1; k < n; k++)
        if (sign * r[k] > sign * r[top])
            top = k;
    double peak = sign * r[top], lowest = peak;
    size_t at = n;
    auto scan = [&](size_t k, double &higher) {
        double v = sign * r[k];
        if (higher > v && v < lowest) {
            lowest = v;
            at = k;
        }
        higher = std::max(higher, v);
    };
    double left = -2, right = -2;
    for (size_t k = 0; k < top; k++)
        scan(k, left);
    for (size_t k = n - 1; k > top; k--)
        scan(k, right);
    if (at == n)
        return 0;
    if (valley)
        *valley = at;
    return peak - lowest;
}

namespace {

// Where the profile crosses `level` between the extremes of two adjoining
// elements, nearest to the threshold crossing between samples b and b + 1.
// The extreme of the left element lies at `from`, of the right one at `to`.
double midpoint_edge(std::span<const double> r, int from, int to, int b, double level, bool falling) {
    auto crosses = [&](int j) {
        return falling ? r[j] > level && r[j + 1] <= level : r[j] <= level && r[j + 1] > level;
    };
    for (int d = 0;; d++) {
        int left = b - d, right = b + d;
        bool in_left = left >= from, in_right = right < to;
        if (!in_left && !in_right)
            break;
        for (int j : {left, right})
            if (j >= from && j < to && crosses(j))
                return j + (level - r[j]) / (r[j + 1] - r[j]);
    }
    return b + 0.5; // not reached: the extremes lie on either side of the level
}

// The edge between elements k and k + 1.
void place_edge(std::span<const double> r, std::vector<element> &el, size_t k) {
    double level = (el[k].extreme + el[k + 1].extreme) / 2;
    double edge = midpoint_edge(r, el[k].at, el[k + 1].at, el[k].last, level, !el[k].bar);
    el[k].end = edge;
    el[k + 1].start = edge;
}

// The extreme of the samples an element holds.
void find_extreme(std::span<const double> r, element &e) {
    auto span = r.subspan((size_t)e.first, (size_t)(e.last - e.first + 1));
    auto ext =
        e.bar ? std::min_element(span.begin(), span.end()) : std::max_element(span.begin(), span.end());
    e.at = e.first + (int)(ext - span.begin());
    e.extreme = *ext;
}

// The non-uniformity of the samples between an element's edges.
void measure_ern(std::span<const double> r, element &e) {
    int lo = std::max(0, (int)std::floor(e.start) + 1);
    int hi = std::min((int)r.size() - 1, (int)std::ceil(e.end) - 1);
    e.ern = 0;
    e.defect_at = -1;
    if (hi - lo < 2)
        return;
    size_t valley = 0;
    e.ern = non_uniformity(&r[(size_t)lo], (size_t)(hi - lo + 1), e.bar, &valley);
    if (e.ern > 0)
        e.defect_at = lo + (int)valley;
}

void set_extremes(std::span<const double> r, size_t from, size_t to, profile &p) {
    auto [lo, hi] = std::minmax_element(r.begin() + (ptrdiff_t)from, r.begin() + (ptrdiff_t)to + 1);
    p.rmin = *lo;
    p.rmax = *hi;
    p.sc = p.rmax - p.rmin;
    p.gt = p.rmin + p.sc / 2;
}

} // namespace

void measure(std::span<const double> r, profile &p) {
    p = profile();
    if (r.empty())
        return;
    set_extremes(r, 0, r.size() - 1, p);
    if (p.sc <= 0)
        return;

    int n = (int)r.size();
    // The exact room first: grown step by step, the table of a noisy profile
    // passes the size that the allocator maps and unmaps on every call.
    size_t runs = 1;
    for (int i = 0; i + 1 < n; i++)
        runs += (r[i] <= p.gt) != (r[i + 1] <= p.gt);
    p.elements.reserve(runs);
    int first = 0;
    for (int i = 0; i < n; i++) {
        bool bar = r[i] <= p.gt;
        if (i + 1 < n && (r[i + 1] <= p.gt) == bar)
            continue;
        // Filled where it lies: an element put together on the stack and
        // copied in is read back wider than it was written, a stall on
        // every element of a noisy profile.
        element &e = p.elements.emplace_back();
        e.bar = bar;
        e.first = first;
        e.last = i;
        find_extreme(r, e);
        first = i + 1;
    }

    auto &el = p.elements;
    el.front().start = -0.5;
    el.back().end = n - 0.5;
    for (size_t k = 0; k + 1 < el.size(); k++)
        place_edge(r, el, k);
    for (element &e : el)
        measure_ern(r, e);
}

void measure_region(std::span<const double> r, const profile &whole, int from, int to, profile &region) {
    region = profile();
    set_extremes(r, (size_t)from, (size_t)to, region);
    if (region.rmin != whole.rmin || region.rmax != whole.rmax) {
        // Another threshold: the part's elements are measured afresh.
        measure(r.subspan((size_t)from, (size_t)(to - from + 1)), region);
        for (element &e : region.elements) {
            e.first += from;
            e.last += from;
            e.at += from;
            e.start += from;
            e.end += from;
            if (e.defect_at >= 0)
                e.defect_at += from;
        }
        return;
    }
    // The same threshold: the whole profile's elements inside the part,
    // the outer two cut at its bounds, their extremes, the edges beside
    // them and the non-uniformity of the elements those edges bound
    // measured again.
    auto &el = region.elements;
    for (const element &e : whole.elements)
        if (e.last >= from && e.first <= to)
            el.push_back(e);
    if (el.empty())
        return;
    el.front().first = std::max(el.front().first, from);
    el.front().start = from - 0.5;
    el.back().last = std::min(el.back().last, to);
    el.back().end = to + 0.5;
    find_extreme(r, el.front());
    find_extreme(r, el.back());
    size_t last = el.size() - 1;
    if (last > 0) {
        place_edge(r, el, 0);
        place_edge(r, el, last - 1);
    }
    for (size_t k : {(size_t)0, std::min((size_t)1, last), last - std::min((size_t)1, last), last})
        measure_ern(r, el[k]);
}

double edge_contrast_min(const profile &p, size_t from, size_t to) {
    if (to <= from || to >= p.elements.size())
        return 0;
    double ec = 1;
    for (size_t k = from; k < to; k++)
        ec = std::min(ec, std::abs(p.elements[k].extreme - p.elements[k + 1].extreme));
    return ec;
}

int ern_max_element(const profile &p, size_t from, size_t to) {
    int worst = -1;
    for (size_t k = from; k <= to && k < p.elements.size(); k++)
        if (p.elements[k].ern > 0 && (worst < 0 || p.elements[k].ern > p.elements[(size_t)worst].ern))
            worst = (int)k;
    return worst;
}

} // namespace verify
