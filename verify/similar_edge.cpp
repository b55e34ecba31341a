// Edge-to-similar-edge measurement. The decodability of a sum is its margin
// to the nearer of the two reference thresholds (j - 0.5) p/n and
// (j + 0.5) p/n around it, over half a module; the character's is the
// lowest of its sums. The standard's wording of this formula was not at
// hand; this is the form its public summaries give.
#include "similar_edge.h"

#include <algorithm>
#include <cmath>

namespace verify {

bool measure_similar_edges(const double *widths, int elements, int modules, similar_edge_char &out) {
    out = similar_edge_char();
    if (elements < 3 || elements > max_similar_edge_elements || modules < 1)
        return false;
    double p = 0;
    for (int k = 0; k < elements; k++)
        p += widths[k];
    if (!(p > 0))
        return false;
    double unit = p / modules;
    // The lowest margin is that of the sum farthest from its whole number
    // of modules: 1 - 2 d / unit never rises as d grows, each step of the
    // arithmetic rounded as it is, so one division gives it.
    double farthest = 0;
    for (int i = 0; i + 2 < elements; i++) {
        double e = widths[i] + widths[i + 1];
        int j = nearest_modules(e, unit);
        out.sums[(size_t)i] = j;
        farthest = std::max(farthest, std::abs(e - j * unit));
    }
    out.count = elements - 2;
    out.module = unit;
    // At least 0, as each e lies within half a module of its j modules: a
    // sum on a reference threshold comes out of the arithmetic a rounding
    // error below 0 (e = 3.5 modules of 20/7 samples gives -2.2e-16).
    out.decodability = std::max(0.0, 1 - 2 * farthest / unit);
    return true;
}

} // namespace verify
