// The dimensional figures and diagnostics of a scan and of a symbol, as the
// verification record keeps them for every output: taken once from the
// engine's results, in X, in mm where the scale is known, and in samples
// where a plot marks them.
#pragma once

#include <span>
#include <string>

#include "kestrel/verify.h"

namespace host {

// A quiet zone beside the symbol.
struct quiet_zone_figure {
    double x = 0;          // its width in X
    double mm = 0;         // in mm; 0 without a scale
    double required_x = 0; // the least width the symbology asks, in X; 0 not known
    bool ok = false;       // at least that, as graded (of a symbol: on every scan)
};

// Dimensional figures; none where nothing decoded.
struct dimension_figures {
    bool measured = false;
    double x_samples = 0;
    double x_mm = 0; // 0 without a scale
    // The mean bar width less its nominal width: print gain (+) or loss (-).
    double deviation_samples = 0, deviation_percent = 0 /* of X */, deviation_mm = 0;
    // The wide:narrow ratio of two-width symbologies, its allowed range
    // (none where both are 0) and whether it lies in it.
    bool has_ratio = false;
    double ratio = 0, ratio_min = 0, ratio_max = 0;
    bool ratio_ok = true;
    // The widest inter-character gap (Code 39, Codabar) and its limit.
    bool has_gap = false;
    double gap_x = 0, gap_mm = 0, gap_limit_x = 0, gap_limit_mm = 0;
    quiet_zone_figure quiet[2]; // in profile order: 0 before the first bar, 1 after the last
};

// Where the decodability and the worst defect come from.
struct diagnostic_figures {
    // The symbol character whose decodability is the scan's.
    bool has_limit = false;
    int limit_scan = -1;                     // of a symbol: its scan, from 0; -1 for a scan's own
    int limit_position = 0;                  // 1 the first symbol character
    std::string limit_text;                  // its data character ("A") or role ("start"), ISO 8859-1
    double limit_v = 0;                      // its decodability
    double limit_start = -1, limit_end = -1; // its extent in samples; -1 not known
    // The element of the largest non-uniformity.
    bool has_defect = false;
    int defect_scan = -1;    // of a symbol: its scan, from 0
    int defect_element = -1; // its index among the scan's elements; -1 not known
    bool defect_bar = false; // a bar; else a space...
    int defect_quiet = -1;   // ...that is the quiet zone on the left (0) or right (1); -1 not one
    double defect_ern = 0;   // its non-uniformity; 0 not known
    double defect_ratio = 0; // ERN over SC: the Defects value
    double defect_at = -1;   // the sample of its lowest valley (a bar: highest peak); -1 not known
};

// A scan's or a symbol's figures.
struct figures {
    dimension_figures dimensions;
    diagnostic_figures diagnostics;
};

// A graded scan's figures.
figures figures_of(const verify_scan_t &scan);

// A symbol's figures over its scans: the means and the widest gap the
// engine gives, each quiet zone's least width and the extents of the
// diagnostics from the scans they come from. `scans` may be empty (a symbol
// whose scans are not at hand): those are then not known.
figures figures_of(const verify_symbol_t &symbol, std::span<const verify_scan_t> scans);

} // namespace host
