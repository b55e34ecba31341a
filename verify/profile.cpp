// Profile parameters. Elements are runs on either side of the global
// threshold; each edge between two elements lies where the profile crosses
// the midpoint between the space's Rs and the bar's Rb, searched between
// the two extremes and nearest to where the profile crosses the threshold.
// An element's non-uniformity is measured between its two edges.
#include "profile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace verify {

namespace {

// Two samples at a time through the compiler's vector types, which become
// the processor's own (SSE2 on x86-64, NEON on arm64) or plain code.
using pair = double __attribute__((vector_size(16)));

pair load_pair(const double *r) {
    pair v;
    std::memcpy(&v, r, sizeof v);
    return v;
}

// The lowest (a bar: the highest) of the samples r[k], k in [a, b], that
// lie below (a bar: above) their neighbour r[k + side]; +infinity (a bar:
// -infinity) when none does.
template <bool bar> double valley_of(const double *r, int a, int b, int side) {
    constexpr double none = bar ? -INFINITY : INFINITY;
    pair best = {none, none};
    int k = a;
    for (; k + 1 <= b; k += 2) {
        pair v = load_pair(r + k), next = load_pair(r + k + side);
        pair candidate = (bar ? v > next : v < next) ? v : pair{none, none};
        best = (bar ? candidate > best : candidate < best) ? candidate : best;
    }
    double out = bar ? std::max(best[0], best[1]) : std::min(best[0], best[1]);
    if (k == b && (bar ? r[k] > r[k + side] : r[k] < r[k + side]))
        out = bar ? std::max(out, r[k]) : std::min(out, r[k]);
    return out;
}

// The samples an element's non-uniformity is measured over: those between
// its edges, within the profile; false for fewer than three.
bool ern_range(std::span<const double> r, const element &e, int &lo, int &hi) {
    lo = std::max(0, (int)std::floor(e.start) + 1);
    hi = std::min((int)r.size() - 1, (int)std::ceil(e.end) - 1);
    return hi - lo >= 2;
}

// The highest sample of a space between lo and hi (a bar: the lowest), the
// first of equals. The element's extreme lies between its edges, and
// whatever else lies there is on the other side of the threshold, unless
// an edge was placed past it.
int top_of(std::span<const double> r, const element &e, int lo, int hi) {
    if (e.at >= lo && e.at <= hi)
        return e.at;
    int top = lo;
    for (int k = lo + 1; k <= hi; k++)
        if (e.bar ? r[(size_t)k] < r[(size_t)top] : r[(size_t)k] > r[(size_t)top])
            top = k;
    return top;
}

// An element's lowest valley (a bar: highest peak) on each side of its top.
// A valley is a sample with a higher one on each side: left of the top the
// top is higher, so any sample below one before it; the lowest of those is
// one below the sample just before it (the lowest sample after that higher
// one is). Right of the top, mirrored. Infinity where a side has none.
struct valleys {
    int lo, hi, top;
    double left, right;
};

template <bool bar> valleys valleys_of(std::span<const double> r, const element &e, int lo, int hi) {
    valleys v{lo, hi, top_of(r, e, lo, hi), 0, 0};
    v.left = valley_of<bar>(r.data(), lo + 1, v.top - 1, -1);
    v.right = valley_of<bar>(r.data(), v.top + 1, hi - 1, 1);
    return v;
}

// The non-uniformity of the samples between an element's edges: its top
// less its lowest valley (a bar: its highest peak less its bottom); 0
// without a valley.
void measure_ern(std::span<const double> r, element &e) {
    int lo, hi;
    e.ern = 0;
    if (!ern_range(r, e, lo, hi))
        return;
    if (e.bar) {
        valleys v = valleys_of<true>(r, e, lo, hi);
        double highest = std::max(v.left, v.right);
        if (highest > -INFINITY)
            e.ern = highest - r[(size_t)v.top];
    } else {
        valleys v = valleys_of<false>(r, e, lo, hi);
        double lowest = std::min(v.left, v.right);
        if (lowest < INFINITY)
            e.ern = r[(size_t)v.top] - lowest;
    }
}

} // namespace

int defect_position(std::span<const double> r, const element &e) {
    int lo, hi;
    if (!ern_range(r, e, lo, hi))
        return -1;
    valleys v = e.bar ? valleys_of<true>(r, e, lo, hi) : valleys_of<false>(r, e, lo, hi);
    auto below = [&](int k, int side) {
        return e.bar ? r[(size_t)k] > r[(size_t)(k + side)] : r[(size_t)k] < r[(size_t)(k + side)];
    };
    // The first of the lowest on the left; on the right the last of them,
    // and only where lower than the left's.
    bool left = e.bar ? v.left > -INFINITY : v.left < INFINITY;
    bool right = e.bar ? v.right > v.left : v.right < v.left;
    if (right) {
        for (int k = hi - 1; k > v.top; k--)
            if (below(k, 1) && r[(size_t)k] == v.right)
                return k;
    } else if (left) {
        for (int k = lo + 1; k < v.top; k++)
            if (below(k, -1) && r[(size_t)k] == v.left)
                return k;
    }
    return -1;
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
