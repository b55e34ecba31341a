// Where the linear symbols of an image lie: regions whose edges all run one
// way, each with the direction across its bars and its extent.
#pragma once

#include <string>
#include <vector>

#include "picture.h"

namespace verify::image {

// A region that may hold a linear symbol. `along` is the unit vector
// across the bars (the scan direction), `across` the one along them (along
// turned a quarter to the right: x to y). Extents are measured from
// `centre` along each.
struct region {
    point centre, along, across;
    double u_from = 0, u_to = 0; // along `along`
    double v_from = 0, v_to = 0; // along `across`
    int tiles = 0;               // its size in tiles, to take the largest first
};

// The unit vectors of a direction given in radians.
void set_direction(region &r, double angle);

// The regions of an image, largest first; none in an image without contrast
// or without a stretch of parallel edges. `why_none` says which.
std::vector<region> locate(const picture &pic, std::string &why_none);

} // namespace verify::image
