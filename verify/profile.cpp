// Profile parameters. Elements are runs on either side of the global
// threshold; each edge between two elements lies where the profile crosses
// the midpoint between the space's Rs and the bar's Rb, searched between
// the two extremes and nearest to where the profile crosses the threshold.
// An element's non-uniformity is measured between its two edges.
#include "profile.h"

#include <algorithm>
#include <cmath>

namespace verify {

namespace {

// non_uniformity on values turned so that the element's extreme is the
// highest (a bar's upside down). Comparisons that the processor predicts
// rather than running maxima, each of which would wait on the one before.
template <bool bar> double non_uniformity_of(const double *r, size_t n, size_t *valley) {
    auto up = [&](size_t k) { return bar ? -r[k] : r[k]; };
    // The highest point (its first sample): every sample before it has a
    // higher one on its right, every sample after it one on its left, so
    // each side needs only the other half of the test.
    size_t top = 0;
    double peak = up(0);
    for (size_t k = 1; k < n; k++)
        if (up(k) > peak) {
            peak = up(k);
            top = k;
        }
    double lowest = peak;
    size_t at = n;
    auto scan = [&](size_t k, double &higher) {
        double v = up(k);
        if (v < higher) {
            if (v < lowest) {
                lowest = v;
                at = k;
            }
        } else {
            higher = v;
        }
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

} // namespace

double non_uniformity(const double *r, size_t n, bool bar, size_t *valley) {
    if (n < 3)
        return 0; // no valley between two samples
    return bar ? non_uniformity_of<true>(r, n, valley) : non_uniformity_of<false>(r, n, valley);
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

// The extreme of the samples an element holds (its first sample of that
// value) and the other end of their range. Plain comparisons, which the
// processor predicts, rather than a running minimum or maximum, each of
// which waits on the one before.
void find_extreme(std::span<const double> r, element &e) {
    double extreme = r[(size_t)e.first], inner = extreme;
    int at = e.first;
    for (int i = e.first + 1; i <= e.last; i++) {
        double v = r[(size_t)i];
        if (e.bar ? v < extreme : v > extreme) {
            extreme = v;
            at = i;
        }
        if (e.bar ? v > inner : v < inner)
            inner = v;
    }
    e.at = at;
    e.extreme = extreme;
    e.inner = inner;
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

void set_threshold(profile &p) {
    p.sc = p.rmax - p.rmin;
    p.gt = p.rmin + p.sc / 2;
}

void set_extremes(std::span<const double> r, size_t from, size_t to, profile &p) {
    // Four running minima and maxima, independent of each other, so that
    // the processor works on four samples at once: a single pair waits on
    // each comparison before the next.
    double lo0 = r[from], lo1 = lo0, lo2 = lo0, lo3 = lo0, hi0 = lo0, hi1 = lo0, hi2 = lo0, hi3 = lo0;
    size_t i = from;
    for (; i + 3 <= to; i += 4) {
        lo0 = std::min(lo0, r[i]);
        hi0 = std::max(hi0, r[i]);
        lo1 = std::min(lo1, r[i + 1]);
        hi1 = std::max(hi1, r[i + 1]);
        lo2 = std::min(lo2, r[i + 2]);
        hi2 = std::max(hi2, r[i + 2]);
        lo3 = std::min(lo3, r[i + 3]);
        hi3 = std::max(hi3, r[i + 3]);
    }
    for (; i <= to; i++) {
        lo0 = std::min(lo0, r[i]);
        hi0 = std::max(hi0, r[i]);
    }
    p.rmin = std::min({lo0, lo1, lo2, lo3});
    p.rmax = std::max({hi0, hi1, hi2, hi3});
    set_threshold(p);
}

// The elements and their edges of a profile whose extremes and threshold
// `p` holds.
void find_elements(std::span<const double> r, profile &p) {
    p.elements.clear();
    if (p.sc <= 0 || r.empty())
        return;
    int n = (int)r.size();
    // Where each run ends, in one pass without a branch per sample; then
    // the exact room for the elements: grown step by step, the table of a
    // noisy profile passes the size that the allocator maps and unmaps on
    // every call.
    std::vector<int> ends((size_t)n);
    size_t runs = 0;
    for (int i = 0; i + 1 < n; i++) {
        ends[runs] = i;
        runs += (r[(size_t)i] <= p.gt) != (r[(size_t)i + 1] <= p.gt);
    }
    ends[runs++] = n - 1;
    p.elements.reserve(runs);
    int first = 0;
    for (size_t k = 0; k < runs; k++) {
        // Filled where it lies: an element put together on the stack and
        // copied in is read back wider than it was written, a stall on
        // every element of a noisy profile.
        element &e = p.elements.emplace_back();
        e.bar = r[(size_t)first] <= p.gt;
        e.first = first;
        e.last = ends[k];
        find_extreme(r, e);
        first = e.last + 1;
    }

    auto &el = p.elements;
    el.front().start = -0.5;
    el.back().end = n - 0.5;
    for (size_t k = 0; k + 1 < el.size(); k++)
        place_edge(r, el, k);
}

} // namespace

void measure(std::span<const double> r, profile &p) {
    p = profile();
    if (r.empty())
        return;
    set_extremes(r, 0, r.size() - 1, p);
    find_elements(r, p);
}

void measure_erns(std::span<const double> r, profile &p) {
    for (element &e : p.elements)
        measure_ern(r, e);
}

void measure_region(std::span<const double> r, const profile &whole, int from, int to, profile &region) {
    // The whole profile's elements inside the part, the outer two cut at its
    // bounds with their extremes found again over what is left of them.
    region = profile();
    auto &el = region.elements;
    auto inside = [&](const element &e) { return e.last >= from && e.first <= to; };
    el.reserve((size_t)std::count_if(whole.elements.begin(), whole.elements.end(), inside));
    for (const element &e : whole.elements)
        if (inside(e))
            el.push_back(e);
    bool bars = false, spaces = false;
    if (!el.empty()) {
        el.front().first = std::max(el.front().first, from);
        el.front().start = from - 0.5;
        el.back().last = std::min(el.back().last, to);
        el.back().end = to + 0.5;
        find_extreme(r, el.front());
        find_extreme(r, el.back());
        // Every sample of a bar lies at or below the whole profile's
        // threshold and every sample of a space above it: the part's Rmin
        // is its lowest bar extreme, its Rmax its highest space extreme.
        region.rmin = 1;
        region.rmax = 0;
        for (const element &e : el) {
            (e.bar ? bars : spaces) = true;
            if (e.bar)
                region.rmin = std::min(region.rmin, e.extreme);
            else
                region.rmax = std::max(region.rmax, e.extreme);
        }
    }
    if (bars && spaces)
        set_threshold(region);
    else
        set_extremes(r, (size_t)from, (size_t)to, region);

    // Another threshold splits the part into other elements only where a
    // sample lies between the two thresholds: a space's lowest at or below
    // a higher one, a bar's highest above a lower one. Elsewhere the
    // elements, their extremes and their edges (midway between extremes)
    // stay the same.
    bool other = !bars || !spaces;
    for (const element &e : el)
        other = other || (e.bar ? e.inner > region.gt : e.inner <= region.gt);
    if (other) {
        // The part's elements measured afresh.
        auto part = r.subspan((size_t)from, (size_t)(to - from + 1));
        find_elements(part, region);
        measure_erns(part, region);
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
    // The same elements: the edges beside the two cut ones placed again,
    // and every element's non-uniformity.
    size_t last = el.size() - 1;
    if (last > 0) {
        place_edge(r, el, 0);
        place_edge(r, el, last - 1);
    }
    measure_erns(r, region);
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
