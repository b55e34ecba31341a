// The record's dimensional figures and diagnostics as text.
#include "output/figures_text.h"

#include <cmath>
#include <cstdio>

#include "printed.h"

namespace host {

namespace {

using tools::printed;

// A signed figure to `decimals` places, "+0.0" (never "-0.0") where it
// rounds to nothing.
std::string signed_text(double v, int decimals) {
    double step = std::pow(10.0, -decimals);
    double shown = std::round(v / step) * step;
    char buf[64];
    snprintf(buf, sizeof buf, "%+.*f", decimals, shown == 0 ? 0.0 : shown);
    return buf;
}

const char *const side_names[2] = {"left", "right"};

// " of scan 2" for a figure of a symbol, "" for a scan's own.
std::string of_scan(int scan) { return scan >= 0 ? " of scan " + std::to_string(scan + 1) : ""; }

// The worst defect's element as its kind and index: "space 14", "left
// quiet zone".
std::string defect_element_text(const diagnostic_figures &g, bool brief) {
    if (g.defect_quiet >= 0)
        return (brief ? "" : "the ") + std::string(side_names[g.defect_quiet]) + " quiet zone";
    return std::string(g.defect_bar ? "bar " : "space ") + std::to_string(g.defect_element);
}

} // namespace

std::string x_text(const dimension_figures &d) {
    return d.x_mm > 0 ? printed("%.3f mm", d.x_mm) : printed("%.2f samples", d.x_samples);
}

std::string deviation_text(const dimension_figures &d) {
    std::string text = signed_text(d.deviation_percent, 1) + " % of X";
    return text + (d.x_mm > 0 ? " (" + signed_text(d.deviation_mm, 3) + " mm)"
                              : " (" + signed_text(d.deviation_samples, 2) + " samples)");
}

std::string ratio_text(const dimension_figures &d) {
    std::string value = printed("%.2f", d.ratio);
    if (d.ratio_max <= 0)
        return value + " (no range)";
    return value + (d.ratio_ok ? ", within " : ", outside ") +
           printed("%.2f to %.2f", d.ratio_min, d.ratio_max);
}

std::string gap_text(const dimension_figures &d) {
    std::string text = printed("%.2f X", d.gap_x);
    if (d.x_mm > 0)
        text += printed(" (%.3f mm)", d.gap_mm);
    return text + printed(", at most %.2f X", d.gap_limit_x);
}

std::string quiet_zone_text(const quiet_zone_figure &q, bool scale) {
    std::string text = printed("%.1f X", q.x);
    if (scale)
        text += printed(" (%.2f mm)", q.mm);
    if (!q.ok && q.required_x > 0)
        text += printed(", short of %.1f X", q.required_x);
    else if (!q.ok)
        text += ", short";
    return text;
}

std::string quiet_zone_text(const quiet_zone_figure &q) { return quiet_zone_text(q, q.mm > 0); }

std::string quiet_zones_text(const dimension_figures &d) {
    std::string text;
    for (int side = 0; side < 2; side++)
        text += (side ? ", " : "") + quiet_zone_text(d.quiet[side], d.x_mm > 0) + " " + side_names[side];
    const quiet_zone_figure &l = d.quiet[0], &r = d.quiet[1];
    if (l.required_x > 0 && l.required_x == r.required_x)
        text += printed(", at least %.1f X", l.required_x);
    else if (l.required_x > 0 && r.required_x > 0)
        text += printed(", at least %.1f X and %.1f X", l.required_x, r.required_x);
    return text;
}

std::string limit_text(const diagnostic_figures &g) {
    std::string text = "\"" + g.limit_text + "\", character " + std::to_string(g.limit_position);
    if (g.limit_scan >= 0 || g.limit_start >= 0 || g.limit_v > 0)
        text += of_scan(g.limit_scan) + printed(": V %.3f", g.limit_v);
    return text;
}

std::string defect_place(const diagnostic_figures &g) {
    std::string text = defect_element_text(g, true);
    return g.defect_at >= 0 ? text + printed(" at %.0f", g.defect_at) : text;
}

std::string defect_text(const diagnostic_figures &g) {
    if (!g.has_defect)
        return "none: every element uniform";
    std::string text =
        g.defect_ern > 0 ? printed("ERN %.3f (Defects %.3f) in ", g.defect_ern, g.defect_ratio) : "in ";
    text += defect_element_text(g, false);
    if (g.defect_at >= 0)
        text += printed(" at sample %.0f", g.defect_at);
    return text + of_scan(g.defect_scan);
}

std::string limit_key(const diagnostic_figures &g) {
    return "limiting character \"" + g.limit_text + "\" (" + std::to_string(g.limit_position) +
           printed("): V %.3f", g.limit_v);
}

std::string defect_key(const diagnostic_figures &g) {
    std::string text = "worst defect: " + defect_element_text(g, false);
    return g.defect_ern > 0 ? text + printed(", ERN %.3f", g.defect_ern) : text;
}

std::string scan_figures_row(const figures &f) {
    const dimension_figures &d = f.dimensions;
    const diagnostic_figures &g = f.diagnostics;
    std::string row;
    if (d.measured) {
        row = "X " + x_text(d) + ", bars " + signed_text(d.deviation_percent, 1) + " % of X";
        if (d.has_ratio)
            row += printed(", N %.2f", d.ratio) + (d.ratio_ok ? "" : " (outside)");
        if (d.has_gap)
            row += printed(", gap %.2f X", d.gap_x) + (d.gap_x > d.gap_limit_x ? " (too wide)" : "");
        for (int side = 0; side < 2; side++)
            row += printed(side ? " / %.1f X" : ", quiet %.1f X", d.quiet[side].x) +
                   (d.quiet[side].ok ? "" : " (short)");
    }
    std::string diagnosis;
    if (g.has_limit)
        diagnosis = "limit \"" + g.limit_text + "\" (" + std::to_string(g.limit_position) + ")";
    if (g.has_defect)
        diagnosis += (diagnosis.empty() ? "" : ", ") + std::string("defect ") + defect_place(g);
    return row + (row.empty() || diagnosis.empty() ? "" : "; ") + diagnosis;
}

std::vector<std::pair<std::string, std::string>> symbol_figure_lines(const figures &f) {
    const dimension_figures &d = f.dimensions;
    const diagnostic_figures &g = f.diagnostics;
    std::vector<std::pair<std::string, std::string>> lines;
    if (d.measured) {
        // Gain or loss as the figure shows it: none where it reads +0.0 %.
        std::string shown = signed_text(d.deviation_percent, 1);
        lines.push_back({"Bar deviation", deviation_text(d) + (shown == "+0.0"   ? ""
                                                               : shown[0] == '+' ? ", print gain"
                                                                                 : ", print loss")});
        if (d.has_ratio)
            lines.push_back({"Wide:narrow", ratio_text(d)});
        if (d.has_gap)
            lines.push_back({"Widest gap", gap_text(d)});
        lines.push_back({"Quiet zones", quiet_zones_text(d)});
    }
    if (g.has_limit)
        lines.push_back({"Limiting character", limit_text(g)});
    if (d.measured || g.has_defect)
        lines.push_back({"Worst defect", defect_text(g)});
    return lines;
}

} // namespace host
