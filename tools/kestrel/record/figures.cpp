// The dimensional figures and diagnostics of scans and symbols, from the
// engine's results.
#include "record/figures.h"

namespace host {

namespace {

// The dimensions both a scan and a symbol carry; `x` is X in samples.
dimension_figures dimensions_from(const verify_dimensions_t &d, double x, double x_mm) {
    dimension_figures f;
    f.measured = x > 0;
    if (!f.measured)
        return f;
    f.x_samples = x;
    f.x_mm = x_mm;
    f.deviation_samples = d.bar_deviation;
    f.deviation_percent = 100 * d.bar_deviation_x;
    f.deviation_mm = d.bar_deviation_mm;
    f.has_ratio = d.ratio > 0;
    f.ratio = d.ratio;
    f.ratio_min = d.ratio_min;
    f.ratio_max = d.ratio_max;
    f.ratio_ok = d.ratio_ok != 0;
    f.has_gap = d.gap_limit > 0;
    if (f.has_gap) {
        f.gap_x = d.gap_max_x;
        f.gap_mm = d.gap_max_mm;
        f.gap_limit_x = d.gap_limit / x;
        f.gap_limit_mm = d.gap_limit * x_mm / x;
    }
    for (int side = 0; side < 2; side++) {
        f.quiet[side].x = d.quiet_x[side];
        f.quiet[side].mm = d.quiet_mm[side];
        f.quiet[side].ok = d.quiet_ok[side] != 0;
    }
    return f;
}

// The limiting character and the worst defect of a scan, with `scan` (from
// 0) as the scan they come from when they describe a symbol.
void limit_of(const verify_scan_t &scan, int which, diagnostic_figures &g) {
    const verify_diagnostics_t &d = scan.diagnostics;
    if (!scan.decoded || d.limit_position <= 0)
        return;
    g.has_limit = true;
    g.limit_scan = which;
    g.limit_position = d.limit_position;
    g.limit_text = d.limit_text;
    g.limit_v = scan.param[VERIFY_P_DECODABILITY].value;
    int last = d.limit_element + d.limit_elements - 1;
    if (d.limit_element >= 0 && d.limit_elements > 0 && last < scan.element_count) {
        g.limit_start = scan.element[d.limit_element].start;
        g.limit_end = scan.element[last].end;
    }
}

void defect_of(const verify_scan_t &scan, int which, diagnostic_figures &g) {
    int k = scan.diagnostics.defect_element;
    if (k < 0 || k >= scan.element_count)
        return;
    const verify_element_t &e = scan.element[k];
    g.has_defect = true;
    g.defect_scan = which;
    g.defect_element = k;
    g.defect_bar = e.bar != 0;
    if (scan.decoded && (k < scan.symbol_first || k > scan.symbol_last))
        g.defect_quiet = k < scan.symbol_first ? 0 : 1;
    g.defect_ern = e.ern;
    g.defect_ratio = scan.param[VERIFY_P_DEFECTS].value;
    g.defect_at = scan.diagnostics.defect_at;
}

} // namespace

figures figures_of(const verify_scan_t &scan) {
    figures f;
    if (scan.decoded) {
        f.dimensions = dimensions_from(scan.dimensions, scan.module, scan.dimensions.module_mm);
        for (int side = 0; side < 2; side++)
            f.dimensions.quiet[side].required_x = scan.quiet_required[side] / scan.module;
    }
    limit_of(scan, -1, f.diagnostics);
    defect_of(scan, -1, f.diagnostics);
    return f;
}

figures figures_of(const verify_symbol_t &symbol, std::span<const verify_scan_t> scans) {
    figures f;
    if (symbol.symbology == VERIFY_NONE)
        return f;
    f.dimensions = dimensions_from(symbol.dimensions, symbol.module, symbol.x_mm);
    auto scan_at = [&](int k) { return k >= 0 && (size_t)k < scans.size() ? &scans[(size_t)k] : nullptr; };
    // The least widths are the symbology's, the same on every decoded scan.
    if (const verify_scan_t *s = scan_at(symbol.limit_scan))
        for (int side = 0; side < 2; side++)
            f.dimensions.quiet[side].required_x = s->quiet_required[side] / s->module;

    diagnostic_figures &g = f.diagnostics;
    if (const verify_scan_t *s = scan_at(symbol.limit_scan)) {
        limit_of(*s, symbol.limit_scan, g);
    } else if (symbol.diagnostics.limit_position > 0) {
        g.has_limit = true;
        g.limit_scan = symbol.limit_scan;
        g.limit_position = symbol.diagnostics.limit_position;
        g.limit_text = symbol.diagnostics.limit_text;
    }
    if (const verify_scan_t *s = scan_at(symbol.defect_scan)) {
        defect_of(*s, symbol.defect_scan, g);
    } else if (symbol.diagnostics.defect_element >= 0) {
        g.has_defect = true;
        g.defect_scan = symbol.defect_scan;
        g.defect_element = symbol.diagnostics.defect_element;
        g.defect_at = symbol.diagnostics.defect_at;
    }
    return f;
}

} // namespace host
