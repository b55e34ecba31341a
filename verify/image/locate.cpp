// Finding linear symbols at any rotation. The image is cut into tiles; in
// each the structure tensor of the light's gradient (the sums of gx*gx,
// gy*gy and gx*gy) gives the direction its edges share and how strongly
// they share it (coherence: 1 for edges that are all parallel). Tiles with
// strong, parallel edges are joined with their neighbours of the same
// direction, across one tile of nothing (a wide bar or space may fill a
// whole tile); each group is a region, its direction the tiles' mean.
#include "locate.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace verify::image {

namespace {

constexpr int tile = 16;                 // pixels on a tile's side
constexpr double min_contrast = 0.05;    // light between the 5th and 95th percentile
constexpr double min_edge_energy = 0.05; // mean gradient of an edge tile, as a share of that contrast
constexpr double min_coherence = 0.6;
constexpr double max_turn = 12 * std::numbers::pi / 180; // between joined tiles
constexpr int reach = 2; // tiles joined up to two apart: one empty tile between
constexpr int min_tiles = 3;

struct tensor {
    double xx = 0, yy = 0, xy = 0;
    int pixels = 0;
};

struct tile_edges {
    bool edge = false; // strong, parallel edges
    double angle = 0;  // of the gradient, -pi/2..pi/2
    double weight = 0;
};

// The spread of light levels: the 95th less the 5th percentile, of every
// third pixel.
double contrast(std::span<const float> light) {
    // Four histograms taking turns, so that a run of pixels of one level
    // (a white label) does not wait on each count before the next.
    constexpr size_t bins = 1024, ways = 4;
    std::vector<size_t> counts(bins * ways);
    size_t counted = 0;
    for (size_t i = 0; i < light.size(); i += 3, counted++)
        counts[(size_t)std::clamp((int)(light[i] * 1023.0f + 0.5f), 0, 1023) * ways + counted % ways]++;
    std::vector<size_t> histogram(bins);
    for (size_t k = 0; k < bins; k++)
        for (size_t w = 0; w < ways; w++)
            histogram[k] += counts[k * ways + w];
    auto percentile = [&](double share) {
        size_t wanted = (size_t)(share * (double)counted), seen = 0;
        for (size_t k = 0; k < histogram.size(); k++)
            if ((seen += histogram[k]) > wanted)
                return (double)k / 1023;
        return 1.0;
    };
    return percentile(0.95) - percentile(0.05);
}

double turn(double a, double b) {
    double d = std::fabs(a - b);
    return std::min(d, std::numbers::pi - d); // directions, not vectors: modulo half a turn
}

} // namespace

void set_direction(region &r, double angle) {
    r.along = {std::cos(angle), std::sin(angle)};
    r.across = {-r.along.y, r.along.x};
}

std::vector<region> locate(const picture &pic, std::string &why_none) {
    int w = pic.width(), h = pic.height();
    int tiles_x = (w + tile - 1) / tile, tiles_y = (h + tile - 1) / tile;
    double c = contrast(pic.light());
    if (c < min_contrast) {
        why_none = "no symbol found: the image has no contrast";
        return {};
    }

    // Every other pixel of every other row: a quarter of the work, and
    // still 64 gradients a tile, each taken across two pixels, so no edge
    // slips between them.
    std::vector<tensor> sums((size_t)tiles_x * (size_t)tiles_y);
    for (int y = 1; y + 1 < h; y += 2) {
        tensor *row = &sums[(size_t)(y / tile) * (size_t)tiles_x];
        const float *above = pic.row(y - 1), *here = pic.row(y), *below = pic.row(y + 1);
        // Tile by tile, its sums held while its pixels of this row are added.
        for (int x = 1; x + 1 < w;) {
            tensor t = row[x / tile];
            for (int end = std::min((x / tile + 1) * tile, w - 1); x < end; x += 2) {
                double gx = 0.5 * (here[x + 1] - here[x - 1]);
                double gy = 0.5 * (below[x] - above[x]);
                t.xx += gx * gx;
                t.yy += gy * gy;
                t.xy += gx * gy;
                t.pixels++;
            }
            row[(x - 2) / tile] = t;
        }
    }
    double min_energy = (min_edge_energy * c) * (min_edge_energy * c);
    std::vector<tile_edges> tiles(sums.size());
    for (size_t k = 0; k < sums.size(); k++) {
        const tensor &t = sums[k];
        double energy = t.xx + t.yy;
        if (t.pixels == 0 || energy / t.pixels < min_energy)
            continue;
        double coherence = std::hypot(t.xx - t.yy, 2 * t.xy) / energy;
        if (coherence < min_coherence)
            continue;
        tiles[k] = {true, 0.5 * std::atan2(2 * t.xy, t.xx - t.yy), energy * coherence};
    }

    // Groups of joined tiles, grown from each edge tile not yet in one.
    std::vector<int> group(tiles.size(), -1);
    std::vector<region> found;
    for (size_t seed = 0; seed < tiles.size(); seed++) {
        if (!tiles[seed].edge || group[seed] >= 0)
            continue;
        int id = (int)found.size();
        std::vector<size_t> members = {seed}, todo = {seed};
        group[seed] = id;
        while (!todo.empty()) {
            size_t k = todo.back();
            todo.pop_back();
            int kx = (int)(k % (size_t)tiles_x), ky = (int)(k / (size_t)tiles_x);
            for (int ny = std::max(ky - reach, 0); ny <= std::min(ky + reach, tiles_y - 1); ny++)
                for (int nx = std::max(kx - reach, 0); nx <= std::min(kx + reach, tiles_x - 1); nx++) {
                    size_t n = (size_t)ny * (size_t)tiles_x + (size_t)nx;
                    if (!tiles[n].edge || group[n] >= 0 || turn(tiles[n].angle, tiles[k].angle) > max_turn)
                        continue;
                    group[n] = id;
                    members.push_back(n);
                    todo.push_back(n);
                }
        }
        region r;
        r.tiles = (int)members.size();
        found.push_back(r); // keeps the ids in step; too small ones are dropped below
        if (r.tiles < min_tiles)
            continue;
        // The mean direction of doubled angles (a direction and its opposite are one).
        double sx = 0, sy = 0, cx = 0, cy = 0;
        for (size_t k : members) {
            sx += tiles[k].weight * std::cos(2 * tiles[k].angle);
            sy += tiles[k].weight * std::sin(2 * tiles[k].angle);
            cx += (double)(k % (size_t)tiles_x) * tile + tile / 2.0;
            cy += (double)(k / (size_t)tiles_x) * tile + tile / 2.0;
        }
        region &g = found.back();
        set_direction(g, 0.5 * std::atan2(sy, sx));
        g.centre = {cx / (double)members.size(), cy / (double)members.size()};
        g.u_from = g.v_from = INFINITY;
        g.u_to = g.v_to = -INFINITY;
        for (size_t k : members)
            for (int corner = 0; corner < 4; corner++) {
                double x = (double)(k % (size_t)tiles_x) * tile + (corner & 1 ? tile : 0) - g.centre.x;
                double y = (double)(k / (size_t)tiles_x) * tile + (corner & 2 ? tile : 0) - g.centre.y;
                double u = x * g.along.x + y * g.along.y, v = x * g.across.x + y * g.across.y;
                g.u_from = std::min(g.u_from, u);
                g.u_to = std::max(g.u_to, u);
                g.v_from = std::min(g.v_from, v);
                g.v_to = std::max(g.v_to, v);
            }
    }
    std::erase_if(found, [](const region &r) { return r.tiles < min_tiles; });
    std::stable_sort(found.begin(), found.end(),
                     [](const region &a, const region &b) { return a.tiles > b.tiles; });
    if (found.empty())
        why_none = "no symbol found: no stretch of parallel bars in the image";
    return found;
}

} // namespace verify::image
