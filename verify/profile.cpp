// Profile parameters. Elements are runs on either side of the global
// threshold; each edge between two elements lies where the profile crosses
// the midpoint between the space's Rs and the bar's Rb, searched between
// the two extremes and nearest to where the profile crosses the threshold.
// An element's non-uniformity is measured between its two edges.
//
// Samples are compared by their keys (profile.h) through the compiler's
// vector types, which become the processor's own (SSE2 on x86-64, NEON on
// arm64) or plain code: sixteen 8-bit levels or two reflectances at a time.
#include "profile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace verify {

namespace {

template <typename T> struct vector_of { typedef T type __attribute__((vector_size(16))); };
template <typename T> using vec = typename vector_of<T>::type;
template <typename T> constexpr int lanes = 16 / sizeof(T);

template <typename T> vec<T> load(const T *p) {
    vec<T> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T> vec<T> splat(T x) {
    if constexpr (lanes<T> == 16)
        return vec<T>{} + x; // a broadcast; adding to zero would turn -0.0 into 0.0 for reflectances
    else
        return vec<T>{x, x};
}

// Which lanes of two vectors compare true: a lane of all ones or zeros.
template <typename T> using lanes_of = decltype(vec<T>{} < vec<T>{});

// Sixteen bytes of ones, then sixteen of zeros: the lanes below c are the
// sixteen bytes from 16 - c lanes in.
constexpr uint8_t ones_then_zeros[32] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                         255, 255, 255, 255, 255, 0,   0,   0,   0,   0,   0,
                                         0,   0,   0,   0,   0,   0,   0,   0,   0,   0};

// The lanes below `count` (0 to lanes<T>).
template <typename T> lanes_of<T> first_lanes(int count) {
    lanes_of<T> set;
    std::memcpy(&set, ones_then_zeros + 16 - count * (int)sizeof(T), sizeof set);
    return set;
}

// The first lane that is set; lanes<T> when none is.
template <typename T> int first_set(lanes_of<T> set) {
    uint64_t half[2];
    std::memcpy(half, &set, sizeof half);
    constexpr int bits = 8 * sizeof(T);
    // The bit count up to the first set bit of the two halves (64 for a
    // half without one), chosen without a branch: which half holds it is
    // as good as random.
    auto zeros = [](uint64_t h) {
        return std::endian::native == std::endian::little ? std::countr_zero(h) : std::countl_zero(h);
    };
    int first = zeros(half[0]), second = zeros(half[1]);
    return (half[0] ? first : 64 + second) / bits;
}

// A bit for each lane of a byte compare: bit j for lane j.
inline uint32_t lane_bits(lanes_of<uint8_t> set) {
#if defined(__SSE2__)
    return (uint32_t)_mm_movemask_epi8((__m128i)set);
#else
    uint32_t bits = 0;
    for (int j = 0; j < lanes<uint8_t>; j++)
        bits |= (uint32_t)(set[j] != 0) << j;
    return bits;
#endif
}

// The lowest (`lowest`) or highest lane: the halves folded onto each
// other, then each 64-bit half's bytes onto its first, in shifts of 32, 16
// and 8 bits (towards the first byte on either byte order).
template <bool lowest, typename T> T lane_extreme(vec<T> v) {
    auto fold = [](vec<T> x, vec<T> y) { return (lowest ? x < y : x > y) ? x : y; };
    if constexpr (lanes<T> == 2) {
        v = fold(v, vec<T>{v[1], v[0]});
    } else {
        using wide = vec<uint64_t>;
        wide halves = (wide)v;
        v = fold(v, (vec<T>)wide{halves[1], halves[0]});
        constexpr bool little = std::endian::native == std::endian::little;
        for (int bits : {32, 16, 8})
            v = fold(v, (vec<T>)(little ? (wide)v >> bits : (wide)v << bits));
    }
    return v[0];
}

// Visits keys a..b of a profile of n keys a vector at a time: whole
// vectors from a, the last one ending at b (over part of the one before),
// or for fewer keys than a vector one vector from a of which only the
// lanes up to b count. visit(i, in) gets the first key's index and the
// lanes that count, and returns true to stop. `reach`: keys read past a
// vector's end. false, having visited nothing, where a short run lies too
// near the profile's end to be read a vector at a time.
template <typename T, typename Visit> bool each_vector(int n, int a, int b, int reach, Visit visit) {
    constexpr int count = lanes<T>;
    if (b - a + 1 >= count) {
        lanes_of<T> all = first_lanes<T>(count);
        for (int i = a;; i += count) {
            if (i + count - 1 >= b)
                return visit(b - count + 1, all), true;
            if (visit(i, all))
                return true;
        }
    }
    if (a + count - 1 + reach >= n)
        return false;
    visit(a, first_lanes<T>(b - a + 1));
    return true;
}

// The lowest and the highest of keys k[a..b] of a profile of n keys.
template <typename T> void extremes_of(const T *k, int n, int a, int b, T &lowest, T &highest) {
    vec<T> lo = splat(k[a]), hi = lo;
    bool read = each_vector<T>(n, a, b, 0, [&](int i, lanes_of<T> in) {
        vec<T> v = load(k + i);
        v = in ? v : lo; // lanes past b: the first key again
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
        return false;
    });
    if (read) {
        lowest = lane_extreme<true, T>(lo);
        highest = lane_extreme<false, T>(hi);
        return;
    }
    T l = k[a], h = k[a];
    for (int i = a + 1; i <= b; i++) {
        l = k[i] < l ? k[i] : l;
        h = k[i] > h ? k[i] : h;
    }
    lowest = l;
    highest = h;
}

// The first of the lowest keys k[a..b] (a bar's extreme; a space's, the
// first of the highest), of a profile of n keys.
template <bool bar, typename T> int extreme_of(const T *k, int n, int a, int b) {
    constexpr int count = lanes<T>;
    if constexpr (count == 16) {
        if (b - a < 2 * count) {
            // Up to two vectors, without a loop: from a, and from a + 16
            // where the keys reach it (else from a again). The number of
            // turns of a loop would follow each element's width, a
            // misprediction on most elements. Lanes past b hold the worst
            // level, which no sample of an element on its side of the
            // threshold has; the first lane holding the extreme, counted
            // from a, is its first key.
            const vec<T> worst = splat<T>(bar ? 255 : 0);
            int second = b - a >= count ? count : 0;
            vec<T> x = load(k + a), y = load(k + a + second);
            x = first_lanes<T>(std::min(b - a + 1, count)) ? x : worst;
            y = first_lanes<T>(std::min(b - a - second + 1, count)) ? y : worst;
            vec<T> best = (bar ? x < y : x > y) ? x : y;
            vec<T> extreme = splat(lane_extreme<bar, T>(best));
            uint32_t at = lane_bits(x == extreme) | lane_bits(y == extreme) << second;
            return a + std::countr_zero(at);
        }
        if (b - a < 256) {
            // Levels, which may be read a vector past b: whole vectors from
            // a, the lanes of the last one past b as the worst level. Each
            // lane keeps its extreme and the vector where it first held it,
            // so that the first sample of the extreme is found without
            // going over the samples again or a branch per vector.
            const vec<T> worst = splat<T>(bar ? 255 : 0), one = splat<T>(1);
            vec<T> best = worst, where{}, index{};
            auto take = [&](vec<T> x) {
                lanes_of<T> better = bar ? x < best : x > best;
                best = better ? x : best;
                where = better ? index : where;
            };
            int i = a;
            for (; b - i >= count; i += count, index += one)
                take(load(k + i));
            vec<T> last = load(k + i);
            take(first_lanes<T>(b - i + 1) ? last : worst);
            T extreme = lane_extreme<bar, T>(best);
            // Where is at most 15: where * 16 + lane, the lowest of the
            // lanes that hold the extreme, is the first sample of it.
            const vec<T> lane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
            vec<T> at = (vec<T>)((where << 4) | lane);
            at = best == splat(extreme) ? at : splat<T>(255);
            return a + lane_extreme<true, T>(at);
        }
    }
    auto better = [](vec<T> x, vec<T> y) { return (bar ? x < y : x > y) ? x : y; };
    auto best_lane = [](vec<T> x) { return lane_extreme<bar, T>(x); };
    if (b - a + 1 <= count && a + count <= n) {
        // One vector; the lanes past b the first key again, which is the
        // first of the extremes where it is one.
        vec<T> w = load(k + a);
        w = first_lanes<T>(b - a + 1) ? w : splat(k[a]);
        return a + first_set<T>(w == splat(best_lane(w)));
    }
    if (b - a + 1 >= count) {
        // Whole vectors, the last ending at b; then the first of them to
        // hold the extreme.
        vec<T> acc = load(k + a);
        int i = a + count;
        for (; i + count - 1 <= b; i += count)
            acc = better(load(k + i), acc);
        if (i <= b)
            acc = better(load(k + b - count + 1), acc);
        vec<T> x = splat(best_lane(acc));
        for (i = a; i + count - 1 <= b; i += count) {
            int lane = first_set<T>(load(k + i) == x);
            if (lane < count)
                return i + lane;
        }
        return b - count + 1 + first_set<T>(load(k + b - count + 1) == x);
    }
    int at = a;
    for (int i = a + 1; i <= b; i++)
        if (bar ? k[i] < k[at] : k[i] > k[at])
            at = i;
    return at;
}

// The lowest (a bar: the highest) valley of keys lo..hi around their top:
// the keys left of the top that lie below (a bar: above) the key before
// them, and those right of it that lie below the key after them. `none`
// (the key type's highest, a bar: its lowest, which no valley can be)
// where there is none.
template <bool bar, typename T>
constexpr T none = bar ? std::numeric_limits<T>::lowest() : std::numeric_limits<T>::max();

// Folds into `best` the lowest (a bar: the highest) of keys k[a..b] that
// lie below (above) their neighbour k[i + side]: the key before them for
// side -1, the one after for +1. False, having read nothing, where the
// keys lie too near the profile's end to be read a vector at a time.
template <bool bar, int side, typename T> bool fold_valleys(const T *k, int n, int a, int b, vec<T> &best) {
    if (b < a)
        return true;
    const vec<T> nothing = splat(none<bar, T>);
    return each_vector<T>(n, a, b, side > 0 ? 1 : 0, [&](int i, lanes_of<T> in) {
        vec<T> v = load(k + i), next = load(k + i + side);
        vec<T> candidate = (in & (bar ? v > next : v < next)) ? v : nothing;
        best = (bar ? candidate > best : candidate < best) ? candidate : best;
        return false;
    });
}

template <bool bar, typename T> T valley_of(const T *k, int n, int lo, int hi, int top) {
    int a = lo + 1, b = hi - 1;
    if (b < a)
        return none<bar, T>;
    // Each side of the top in a pass of its own: each lane then compares
    // with one neighbour, and no lane needs to know which side it is on.
    vec<T> best = splat(none<bar, T>);
    if (fold_valleys<bar, -1>(k, n, a, std::min(top - 1, b), best) &&
        fold_valleys<bar, 1>(k, n, std::max(top + 1, a), b, best))
        return lane_extreme<!bar, T>(best);
    T out = none<bar, T>;
    for (int i = a; i <= b; i++) {
        T v = k[i];
        bool valley =
            i < top ? (bar ? v > k[i - 1] : v < k[i - 1]) : i > top && (bar ? v > k[i + 1] : v < k[i + 1]);
        if (valley && (bar ? v > out : v < out))
            out = v;
    }
    return out;
}

// The highest key at or below a reflectance `level`, so that a key is at
// or below it exactly where its reflectance is at or below `level`.
double bound_of(const reflectances &, double level) { return level; }
// The levels': -1 when every level lies above `level`. The table never
// falls, so halving finds it.
int bound_of(const levels &v, double level) {
    int below = -1, above = 256; // table[below] <= level < table[above]
    while (above - below > 1) {
        int mid = (below + above) / 2;
        (v.table[mid] <= level ? below : above) = mid;
    }
    return below;
}

// Whether each of samples k[0..count) lies at or below `bound`: bit j of
// the word for k[j], for up to 64 samples, the bits past `count` clear.
template <typename T> uint64_t below_bits(const T *k, T bound, int count) {
    uint64_t bits = 0;
    for (int j = 0; j < count && j < 64; j++)
        bits |= (uint64_t)(k[j] <= bound) << j;
    return bits;
}

#if defined(__SSE2__)
// Levels, sixteen at a time: a byte compare whose lanes' top bits the
// processor gathers into one word (no such gathering is portable). Each
// vector begins before `count`, and the levels may be read a vector past
// the last.
uint64_t below_bits(const uint8_t *k, uint8_t bound, int count) {
    const __m128i b = _mm_set1_epi8((char)bound);
    uint64_t bits = 0;
    for (int j = 0; j < count && j < 64; j += 16) {
        __m128i x = _mm_loadu_si128((const __m128i *)(k + j));
        auto below = (uint16_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, b), x));
        bits |= (uint64_t)below << j;
    }
    return count < 64 ? bits & ((uint64_t(1) << count) - 1) : bits;
}
#endif

// The samples an element's non-uniformity is measured over: those between
// its edges, within the profile; false for fewer than three.
bool ern_range(int count, const element &e, int &lo, int &hi) {
    // floor and ceil of positions within the profile's int range.
    int start = (int)e.start, end = (int)e.end;
    start -= e.start < start;
    end += e.end > end;
    lo = std::max(0, start + 1);
    hi = std::min(count - 1, end - 1);
    return hi - lo >= 2;
}

// The highest sample of a space between lo and hi (a bar: the lowest), the
// first of equals. The element's extreme lies between its edges, and
// whatever else lies there is on the other side of the threshold, unless
// an edge was placed past it.
template <typename View> int top_of(const View &v, const element &e, int lo, int hi) {
    if (e.at >= lo && e.at <= hi)
        return e.at;
    const auto *k = v.keys;
    int top = lo;
    for (int i = lo + 1; i <= hi; i++)
        if (e.bar ? k[i] < k[top] : k[i] > k[top])
            top = i;
    return top;
}

// The non-uniformity of the samples between an element's edges: its top
// less its lowest valley (a bar: its highest peak less its bottom); 0
// without a valley. A valley is a sample with a higher one on each side:
// left of the top the top is higher, so any sample below one before it;
// the lowest of those is one below the sample just before it (the lowest
// sample after that higher one is). Right of the top, mirrored.
template <bool bar, typename View> void measure_ern(const View &v, element &e) {
    using key = typename View::key;
    int lo, hi;
    e.ern = 0;
    if (!ern_range(v.count, e, lo, hi))
        return;
    int top = top_of(v, e, lo, hi);
    key valley = valley_of<bar>(v.keys, v.count, lo, hi, top);
    if (valley != none<bar, key>)
        e.ern = bar ? v.value_of(valley) - v.value(top) : v.value(top) - v.value_of(valley);
}

// Whether the profile falls (else rises) across `level` between samples j
// and j + 1, and where between them it crosses it.
template <typename View> bool crosses(const View &v, int j, double level, bool falling) {
    return falling ? v.value(j) > level && v.value(j + 1) <= level
                   : v.value(j) <= level && v.value(j + 1) > level;
}
template <typename View> double crossing(const View &v, int j, double level) {
    return j + (level - v.value(j)) / (v.value(j + 1) - v.value(j));
}

// Where the profile crosses `level` between the extremes of two adjoining
// elements, nearest to the threshold crossing between samples b and b + 1,
// where it does not cross it. The extreme of the left element lies at
// `from`, of the right one at `to`.
template <typename View>
double crossing_near(const View &v, int from, int to, int b, double level, bool falling) {
    for (int d = 1;; d++) {
        int left = b - d, right = b + d;
        bool in_left = left >= from, in_right = right < to;
        if (!in_left && !in_right)
            break;
        for (int j : {left, right})
            if (j >= from && j < to && crosses(v, j, level, falling))
                return crossing(v, j, level);
    }
    return b + 0.5; // not reached: the extremes lie on either side of the level
}

// The edge between elements k and k + 1, where the profile crosses the
// level midway between their extremes: most often between the same two
// samples as the threshold, else the crossing nearest to them. This and
// find_extreme run once per element and are forced inline into the loops
// over the elements: the compiler keeps them out of line for their size,
// and a call's entry and exit were a good part of the work per element.
template <typename View>
[[gnu::always_inline]] inline void place_edge(const View &v, std::vector<element> &el, size_t k) {
    double level = (el[k].extreme + el[k + 1].extreme) / 2;
    int b = el[k].last;
    bool falling = !el[k].bar;
    double edge = crosses(v, b, level, falling) ? crossing(v, b, level)
                                                : crossing_near(v, el[k].at, el[k + 1].at, b, level, falling);
    el[k].end = edge;
    el[k + 1].start = edge;
}

// The extreme of the samples an element holds: its first sample of that
// value.
template <typename View> [[gnu::always_inline]] inline void find_extreme(const View &v, element &e) {
    e.at = e.bar ? extreme_of<true>(v.keys, v.count, e.first, e.last)
                 : extreme_of<false>(v.keys, v.count, e.first, e.last);
    e.extreme = v.value(e.at);
}

void set_threshold(profile &p) {
    p.sc = p.rmax - p.rmin;
    p.gt = p.rmin + p.sc / 2;
}

// Rmin and Rmax of samples from..to, and the threshold.
void set_extremes(const reflectances &v, int from, int to, profile &p) {
    // Four running minima and maxima, independent of each other, so that
    // the processor works on four samples at once: a single pair waits on
    // each comparison before the next.
    const double *r = v.keys;
    double lo0 = r[from], lo1 = lo0, lo2 = lo0, lo3 = lo0, hi0 = lo0, hi1 = lo0, hi2 = lo0, hi3 = lo0;
    int i = from;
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

void set_extremes(const levels &v, int from, int to, profile &p) {
    uint8_t lowest, highest;
    extremes_of(v.keys, v.count, from, to, lowest, highest);
    p.rmin = v.value_of(lowest);
    p.rmax = v.value_of(highest);
    set_threshold(p);
}

// Calls run(first, last, bar) for each run of samples on one side of the
// threshold, in order: a bar where its samples lie at or below `bound`.
// The ends of the runs of 64 samples are found as bits, so that the loop
// over them is left once per 64 samples: a loop left after a number of
// turns that the data decides is a misprediction each time, and runs end
// at no regular pace.
template <typename View, typename Run> void for_each_run(const View &v, typename View::key bound, Run run) {
    const auto *k = v.keys;
    int n = v.count, first = 0;
    bool bar = k[0] <= bound;
    uint64_t here = below_bits(k, bound, n);
    for (int i = 0; i < n; i += 64) {
        uint64_t next = i + 64 < n ? below_bits(k + i + 64, bound, n - i - 64) : 0;
        // Bit j: sample i + j differs from the one after it. The last
        // sample ends the last run, whatever follows it.
        uint64_t ends = here ^ (here >> 1 | next << 63);
        if (n - 1 - i < 64)
            ends &= (uint64_t(1) << (n - 1 - i)) - 1;
        for (; ends; ends &= ends - 1) {
            int last = i + std::countr_zero(ends);
            run(first, last, bar);
            first = last + 1;
            bar = !bar;
        }
        here = next;
    }
    run(first, n - 1, bar);
}

// The elements and their edges of a profile whose extremes and threshold
// `p` holds.
template <typename View> void find_elements(const View &v, profile &p) {
    p.elements.clear();
    int n = v.count;
    if (p.sc <= 0 || n == 0)
        return;
    // With contrast the lowest sample lies at or below the threshold: the
    // bound is one of the view's keys.
    auto bound = (typename View::key)bound_of(v, p.gt);
    for_each_run(
        v, bound, [&](int first, int last, bool bar) __attribute__((always_inline)) {
            // Filled where it lies: an element put together on the stack and
            // copied in is read back wider than it was written, a stall on
            // every element of a noisy profile.
            element &e = p.elements.emplace_back();
            e.bar = bar;
            e.first = first;
            e.last = last;
            find_extreme(v, e);
        });

    auto &el = p.elements;
    el.front().start = -0.5;
    el.back().end = n - 0.5;
    for (size_t k = 0; k + 1 < el.size(); k++)
        place_edge(v, el, k);
}

// Whether samples from..to of `v` lie on different sides of two
// thresholds: a sample between them.
bool splits(const reflectances &v, double one, double other, int from, int to) {
    double lo = std::min(one, other), hi = std::max(one, other);
    bool between = false;
    for (int i = from; i <= to; i++)
        between |= v.keys[i] > lo && v.keys[i] <= hi;
    return between;
}

bool splits(const levels &v, double one, double other, int from, int to) {
    int a = bound_of(v, one), b = bound_of(v, other);
    if (a == b)
        return false;
    // A level in lo + 1..hi, as an unsigned difference from lo + 1 below
    // hi - lo, sixteen at a time (a is not b: both lie in -1..255; every
    // level lies between -1 and 255).
    int lo = std::min(a, b), hi = std::max(a, b);
    if (hi - lo > 255)
        return from <= to;
    uint8_t first = (uint8_t)(lo + 1), span = (uint8_t)(hi - lo);
    const uint8_t *k = v.keys;
    vec<uint8_t> low = splat(first), width = splat(span);
    lanes_of<uint8_t> between{};
    int i = from;
    for (; i + lanes<uint8_t> - 1 <= to; i += lanes<uint8_t>)
        between |= (vec<uint8_t>)(load(k + i) - low) < width;
    bool found = first_set<uint8_t>(between) < lanes<uint8_t>;
    for (; i <= to; i++)
        found |= (uint8_t)(k[i] - first) < span;
    return found;
}

// Empties a profile, keeping the room of its vectors.
void reset(profile &p) {
    p.rmin = p.rmax = p.sc = p.gt = 0;
    p.elements.clear();
}

} // namespace

template <typename View> int defect_position(const View &v, const element &e) {
    int lo, hi;
    if (!ern_range(v.count, e, lo, hi))
        return -1;
    using key = typename View::key;
    const key *k = v.keys;
    int top = top_of(v, e, lo, hi);
    // Each side's lowest on its own: samples lo..top hold the left one's,
    // top..hi the right one's.
    key left = e.bar ? valley_of<true>(k, v.count, lo, top, top) : valley_of<false>(k, v.count, lo, top, top);
    key right =
        e.bar ? valley_of<true>(k, v.count, top, hi, top) : valley_of<false>(k, v.count, top, hi, top);
    auto below = [&](key x, key y) { return e.bar ? x > y : x < y; };
    // The first of the lowest on the left; on the right the last of them,
    // and only where lower than the left's.
    if (below(right, left)) {
        for (int i = hi - 1; i > top; i--)
            if (below(k[i], k[i + 1]) && k[i] == right)
                return i;
    } else if (left != (e.bar ? none<true, key> : none<false, key>)) {
        for (int i = lo + 1; i < top; i++)
            if (below(k[i], k[i - 1]) && k[i] == left)
                return i;
    }
    return -1;
}

template <typename View> void measure(const View &v, profile &p) {
    reset(p);
    if (v.count == 0)
        return;
    set_extremes(v, 0, v.count - 1, p);
    find_elements(v, p);
}

template <typename View> void measure_erns(const View &v, profile &p) {
    // Bars and spaces alternate: each in a loop of its own.
    auto &el = p.elements;
    size_t first_bar = !el.empty() && el[0].bar ? 0 : 1;
    for (size_t k = first_bar; k < el.size(); k += 2)
        measure_ern<true>(v, el[k]);
    for (size_t k = 1 - first_bar; k < el.size(); k += 2)
        measure_ern<false>(v, el[k]);
}

template <typename View>
void measure_region(const View &v, const profile &whole, int from, int to, profile &region) {
    // The whole profile's elements inside the part, the outer two cut at its
    // bounds with their extremes found again over what is left of them.
    reset(region);
    auto &el = region.elements;
    // The elements inside lie together, in order, from a few elements in
    // from either end of the whole profile's.
    const auto &all = whole.elements;
    auto first = std::find_if(all.begin(), all.end(), [&](const element &e) { return e.last >= from; });
    auto end = std::find_if(all.rbegin(), all.rend(), [&](const element &e) { return e.first <= to; }).base();
    el.assign(first, std::max(first, end));
    bool bars = false, spaces = false;
    if (!el.empty()) {
        el.front().first = std::max(el.front().first, from);
        el.front().start = from - 0.5;
        el.back().last = std::min(el.back().last, to);
        el.back().end = to + 0.5;
        find_extreme(v, el.front());
        find_extreme(v, el.back());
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
        set_extremes(v, from, to, region);

    // Another threshold splits the part into other elements only where a
    // sample lies between the two thresholds: a space's lowest at or below
    // a higher one, a bar's highest above a lower one. Elsewhere the
    // elements, their extremes and their edges (midway between extremes)
    // stay the same.
    bool other = !bars || !spaces || splits(v, whole.gt, region.gt, from, to);
    if (other) {
        // The part's elements measured afresh.
        View part = v.part(from, to - from + 1);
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
        place_edge(v, el, 0);
        place_edge(v, el, last - 1);
    }
    measure_erns(v, region);
}

template void measure(const reflectances &, profile &);
template void measure(const levels &, profile &);
template void measure_erns(const reflectances &, profile &);
template void measure_erns(const levels &, profile &);
template void measure_region(const reflectances &, const profile &, int, int, profile &);
template void measure_region(const levels &, const profile &, int, int, profile &);
template int defect_position(const reflectances &, const element &);
template int defect_position(const levels &, const element &);

} // namespace verify
