// Scan profiles as text and files: reflectance, sparkline, CSV and SVG.
#include "output/profile_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

double reflectance(unsigned sample, unsigned calmin, unsigned calmax) {
    double raw = 256.0 * sample;
    if (calmax == calmin)
        return raw >= calmin ? 1.0 : 0.0;
    double r = (raw - calmin) / ((double)calmax - calmin);
    return std::clamp(r, 0.0, 1.0);
}

std::vector<double> reflectances(const std::vector<uint8_t> &samples, unsigned calmin, unsigned calmax) {
    std::vector<double> r;
    r.reserve(samples.size());
    for (uint8_t s : samples)
        r.push_back(reflectance(s, calmin, calmax));
    return r;
}

clip_count clipped(const std::vector<uint8_t> &samples, unsigned calmin, unsigned calmax) {
    clip_count c;
    for (uint8_t s : samples) {
        unsigned raw = 256u * s;
        c.below += raw < calmin;
        c.above += raw > calmax;
    }
    return c;
}

namespace {
// The eight levels, from one eighth to full height: block characters in
// UTF-8, and ASCII characters of growing weight.
const char *const blocks[8] = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
const char *const ascii_levels[8] = {"_", ".", "-", ":", "=", "+", "*", "#"};
} // namespace

std::string sparkline(const std::vector<double> &values, int columns, bool unicode) {
    const char *const *levels = unicode ? blocks : ascii_levels;
    size_t n = values.size();
    size_t cols = std::min(n, (size_t)std::max(columns, 1));
    std::string line;
    for (size_t c = 0; c < cols; c++) {
        size_t from = c * n / cols, to = (c + 1) * n / cols;
        double sum = 0;
        for (size_t i = from; i < to; i++)
            sum += std::clamp(values[i], 0.0, 1.0);
        int level = (int)(sum / (double)(to - from) * 8);
        line += levels[std::clamp(level, 0, 7)];
    }
    return line;
}

std::string profile_csv(const std::vector<uint8_t> &samples, unsigned calmin, unsigned calmax,
                        const std::string &note) {
    std::string csv = "index,sample,reflectance\n";
    char row[64];
    for (size_t i = 0; i < samples.size(); i++) {
        snprintf(row, sizeof row, "%zu,%u,%.4f\n", i, (unsigned)samples[i],
                 reflectance(samples[i], calmin, calmax));
        csv += row;
    }
    return note.empty() ? csv : csv + "# " + note + "\n";
}

std::string profile_csv(const std::vector<double> &reflectance, const std::vector<uint8_t> &samples,
                        const std::string &note) {
    std::string csv = "index,sample,reflectance\n";
    char row[64];
    for (size_t i = 0; i < reflectance.size(); i++) {
        double r = std::clamp(reflectance[i], 0.0, 1.0);
        unsigned sample = i < samples.size() ? samples[i] : (unsigned)std::lround(255 * r);
        snprintf(row, sizeof row, "%zu,%u,%.4f\n", i, sample, r);
        csv += row;
    }
    return note.empty() ? csv : csv + "# " + note + "\n";
}

std::string xml_escape(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// Plot geometry: the reflectance axis runs from -0.05 to 1.05 so that the
// black and white level lines sit inside the frame. The title and the key
// to the lines stand above the frame, where no edge line reaches. The
// margins, the key and the text grow with the text's scale, so that a plot
// printed small keeps legible text.
constexpr double r_low = -0.05, r_high = 1.05;

struct geometry {
    double width, height, scale;
    double left() const { return 70 * scale; }
    double right() const { return 20; }
    double bottom() const { return 50 * scale; }
    double key_top() const { return 46 * scale; }
    double key_line() const { return 16 * scale; }
    double key_char_width() const { return 6.6 * scale; } // of the key's sans-serif font, roughly
    double key_lines = 2;                                 // lines of key the frame leaves room for
    double top() const { return key_top() + key_line() * (key_lines - 1) + 16 * scale; }
    double font(double px) const { return px * scale; }

    double x_of(double index, size_t count) const {
        double span = count > 1 ? (double)(count - 1) : 1.0;
        return left() + (width - left() - right()) * index / span;
    }
    double y_of(double r) const {
        return top() + (height - top() - bottom()) * (r_high - r) / (r_high - r_low);
    }
};

std::string fmt(const char *format, double a, double b = 0, double c = 0, double d = 0) {
    char buf[160];
    snprintf(buf, sizeof buf, format, a, b, c, d);
    return buf;
}

std::string level_line(const geometry &g, double r, const char *colour, const char *css_class = "level") {
    std::string s = std::string("  <line class=\"") + css_class + "\"";
    s += fmt(" x1=\"%.1f\" y1=\"%.2f\" x2=\"%.1f\" y2=\"%.2f\"", g.left(), g.y_of(r), g.width - g.right(),
             g.y_of(r));
    return s + std::string(" stroke=\"") + colour + "\" stroke-width=\"1.5\" stroke-dasharray=\"6,4\"/>\n";
}

// The key above the frame: its entries, each a swatch of the line's colour
// and its label, laid out in lines before they are drawn, so that the frame
// starts below the last line.
struct key_entry_text {
    const char *colour;
    std::string label;
};

std::string key_svg(geometry &g, const std::vector<key_entry_text> &entries) {
    std::string s;
    double x = g.left(), y = g.key_top();
    for (const auto &e : entries) {
        double wide = 24 * g.scale + g.key_char_width() * (double)e.label.size();
        if (x > g.left() && x + wide > g.width - g.right()) {
            x = g.left();
            y += g.key_line();
        }
        s += fmt("  <rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"", x, y - 4 * g.scale,
                 18 * g.scale, 3 * g.scale) +
             " fill=\"" + e.colour + "\"/>\n";
        s +=
            fmt("  <text x=\"%.1f\" y=\"%.1f\" font-size=\"%.1f\" fill=\"", x + 24 * g.scale, y, g.font(12)) +
            e.colour + "\">" + xml_escape(e.label) + "</text>\n";
        x += wide + 18 * g.scale;
    }
    g.key_lines = std::max(2.0, (y - g.key_top()) / g.key_line() + 1);
    return s;
}

// The quiet zones behind everything else: a shaded band over each (amber
// when it is wide enough, red when it falls short) and a dashed line where
// its least width ends, counted from the symbol.
std::string quiet_zone_marks(const geometry &g, const std::vector<profile_marks::zone> &zones, size_t n) {
    const char *enough = "#f9a825", *short_of = "#e53935";
    std::string s;
    for (size_t side = 0; side < zones.size(); side++) {
        const auto &z = zones[side];
        bool wide = z.ok;
        s += fmt("  <rect class=\"quiet-zone\" x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\"",
                 g.x_of(z.start, n), g.top(), g.x_of(z.end, n) - g.x_of(z.start, n),
                 g.height - g.top() - g.bottom()) +
             " fill=\"" + (wide ? enough : short_of) + "\" fill-opacity=\"0.15\"/>\n";
        // Where the least width ends, kept inside the frame when the
        // profile itself ends first.
        double limit = side == 0 ? z.end - z.required : z.start + z.required;
        limit = std::clamp(limit, 0.0, n ? (double)(n - 1) : 0.0);
        s += fmt("  <line class=\"quiet-limit\" x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\"",
                 g.x_of(limit, n), g.top(), g.x_of(limit, n), g.height - g.bottom()) +
             " stroke=\"" + (wide ? enough : short_of) +
             "\" stroke-width=\"1.2\" stroke-dasharray=\"3,3\"/>\n";
    }
    return s;
}

// The key's entry of the quiet zones: their widths, coloured as the worse.
key_entry_text quiet_zone_key(const std::vector<profile_marks::zone> &zones) {
    std::string widths;
    bool all_enough = true;
    for (size_t side = 0; side < zones.size(); side++) {
        const auto &z = zones[side];
        all_enough = all_enough && z.ok;
        widths += fmt(side ? " and %.1f" : "%.1f", z.end - z.start);
    }
    char label[128];
    snprintf(label, sizeof label, "quiet zones %s samples (least %.1f and %.1f)", widths.c_str(),
             zones.front().required, zones.back().required);
    return {all_enough ? "#f9a825" : "#e53935", label};
}

const char *const limit_colour = "#6a1b9a", *const defect_colour = "#d81b60";

// The character that limits decodability: a violet band over its
// elements, its extent in samples kept in data attributes.
std::string limit_mark(const geometry &g, const profile_marks::span &m, size_t n) {
    double x0 = g.x_of(m.start, n), x1 = g.x_of(m.end, n);
    return fmt("  <rect class=\"limit\" data-start=\"%.2f\" data-end=\"%.2f\"", m.start, m.end) +
           fmt(" x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\"", x0, g.top(), x1 - x0,
               g.height - g.top() - g.bottom()) +
           " fill=\"" + limit_colour + "\" fill-opacity=\"0.14\" stroke=\"" + limit_colour +
           "\" stroke-width=\"1\"/>\n";
}

// The worst defect: a ring on the profile at its sample and a dashed line
// through the frame there.
std::string defect_mark(const geometry &g, const profile_marks::point &m, double r, size_t n) {
    double x = g.x_of(m.at, n);
    return fmt("  <line class=\"defect-line\" x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\"", x, g.top(), x,
               g.height - g.bottom()) +
           " stroke=\"" + defect_colour + "\" stroke-width=\"1\" stroke-dasharray=\"2,2\"/>\n" +
           fmt("  <circle class=\"defect\" data-at=\"%.2f\" cx=\"%.2f\" cy=\"%.2f\"", m.at, x, g.y_of(r)) +
           fmt(" r=\"%.1f\" fill=\"none\" stroke=\"", 7 * g.scale) + defect_colour +
           "\" stroke-width=\"2\"/>\n";
}

} // namespace

std::string profile_svg(const std::vector<uint8_t> &samples, unsigned calmin, unsigned calmax,
                        const std::string &title, bool calibrated, const profile_marks &marks,
                        const plot_size &size) {
    return profile_svg(reflectances(samples, calmin, calmax), title,
                       scale_of_samples(samples, calmin, calmax, calibrated), marks, size);
}

plot_scale scale_of_samples(const std::vector<uint8_t> &samples, unsigned calmin, unsigned calmax,
                            bool calibrated) {
    plot_scale scale;
    char label[96];
    snprintf(label, sizeof label, "white R = 1 (calmax %04X)", calmax);
    scale.white = label;
    snprintf(label, sizeof label, "black R = 0 (calmin %04X)", calmin);
    scale.black = label;
    scale.calibrated = calibrated;
    scale.clip = clipped(samples, calmin, calmax);
    return scale;
}

std::string profile_svg(const std::vector<double> &reflectance, const std::string &title,
                        const plot_scale &scale, const profile_marks &marks, const plot_size &size) {
    geometry g{1000, size.height, size.text};
    const char *white = "#1565c0", *black = "#333333", *green = "#2e7d32";
    char label[96];
    std::vector<key_entry_text> key;
    key.push_back({white, scale.white});
    key.push_back({black, scale.black});
    if (marks.shown && !marks.quiet_zones.empty())
        key.push_back(quiet_zone_key(marks.quiet_zones));
    if (marks.shown) {
        snprintf(label, sizeof label, "global threshold R = %.3f, %zu edges", marks.threshold,
                 marks.edges.size());
        key.push_back({green, label});
        if (marks.limit)
            key.push_back({limit_colour, marks.limit->label});
        if (marks.defect)
            key.push_back({defect_colour, marks.defect->label});
    }
    const clip_count &clip = scale.clip;
    if (clip.any()) {
        snprintf(label, sizeof label, "clipped: %zu samples at R = 0, %zu at R = 1", clip.below, clip.above);
        key.push_back({"#c62828", label});
    }
    std::string key_text = key_svg(g, key); // sets the frame's top below the key
    // Each line of key past two makes the plot taller, not its frame lower.
    g.height += g.key_line() * (g.key_lines - 2);

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += fmt("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
               "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\">\n",
               g.width, g.height, g.width, g.height);
    svg +=
        fmt("  <rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n", g.width, g.height);
    svg += fmt("  <text x=\"%.1f\" y=\"%.1f\" font-size=\"%.1f\">", g.left(), 24 * g.scale, g.font(16)) +
           xml_escape(title) + "</text>\n";

    // Frame, axis ticks and labels.
    double frame_height = g.height - g.top() - g.bottom();
    svg +=
        fmt("  <rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" stroke=\"#999\"/>\n",
            g.left(), g.top(), g.width - g.left() - g.right(), frame_height);
    for (double r : {0.0, 0.25, 0.5, 0.75, 1.0})
        svg += fmt("  <text x=\"%.1f\" y=\"%.2f\" text-anchor=\"end\" font-size=\"%.1f\">%.2f</text>\n",
                   g.left() - 6 * g.scale, g.y_of(r) + 4 * g.scale, g.font(12), r);
    size_t n = reflectance.size();
    for (size_t i : {(size_t)0, n / 4, n / 2, 3 * n / 4, n ? n - 1 : 0})
        svg += fmt("  <text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"%.1f\">%.0f</text>\n",
                   g.x_of(i, n), g.height - g.bottom() + 18 * g.scale, g.font(12), (double)i);
    svg +=
        fmt("  <text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"%.1f\">sample index</text>\n",
            g.left() + (g.width - g.left() - g.right()) / 2, g.height - 10 * g.scale, g.font(13));
    // The axis's label beside the frame: in full where the frame is tall
    // enough for it, else in short.
    double middle = g.top() + frame_height / 2;
    std::string axis = scale.calibrated ? "reflectance R (calibrated)"
                                        : "reflectance R (uncalibrated: " + scale.uncalibrated + ")";
    if (g.key_char_width() * (double)axis.size() > frame_height)
        axis = scale.calibrated ? "R, calibrated" : "R, uncalibrated";
    svg += fmt("  <text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"%.1f\" "
               "transform=\"rotate(-90 %.1f ",
               18 * g.scale, middle, g.font(13), 18 * g.scale) +
           fmt("%.1f)\">", middle) + axis + "</text>\n";

    svg += key_text;
    svg += level_line(g, 1.0, white) + level_line(g, 0.0, black);
    if (marks.shown && !marks.quiet_zones.empty())
        svg += quiet_zone_marks(g, marks.quiet_zones, n);
    if (marks.shown && marks.limit)
        svg += limit_mark(g, *marks.limit, n);
    if (marks.shown) {
        for (double e : marks.edges)
            svg += fmt("  <line class=\"edge\" x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\"", g.x_of(e, n),
                       g.top(), g.x_of(e, n), g.height - g.bottom()) +
                   " stroke=\"" + green + "\" stroke-width=\"0.6\" stroke-opacity=\"0.6\"/>\n";
        svg += level_line(g, marks.threshold, green, "threshold");
    }

    svg += "  <polyline fill=\"none\" stroke=\"#c62828\" stroke-width=\"1\" points=\"";
    for (size_t i = 0; i < n; i++) {
        if (i)
            svg += ' ';
        svg += fmt("%.2f,%.2f", g.x_of(i, n), g.y_of(std::clamp(reflectance[i], 0.0, 1.0)));
    }
    svg += "\"/>\n";
    // The ring over the profile, where it is seen.
    if (marks.shown && marks.defect && n > 0) {
        size_t at = (size_t)std::clamp(std::lround(marks.defect->at), 0L, (long)n - 1);
        svg += defect_mark(g, *marks.defect, std::clamp(reflectance[at], 0.0, 1.0), n);
    }
    return svg + "</svg>\n";
}

std::string profile_thumbnail(const std::vector<uint8_t> &samples, unsigned calmin, unsigned calmax) {
    return profile_thumbnail(reflectances(samples, calmin, calmax));
}

std::string profile_thumbnail(const std::vector<double> &reflectance) {
    // 0.1 of a unit per sample across, 40 units of height with a margin of
    // two for the line's width.
    size_t n = reflectance.size();
    std::string svg =
        fmt("<svg class=\"thumbnail\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %.1f 44\" "
            "preserveAspectRatio=\"none\">",
            n ? 0.1 * (double)n : 1.0);
    svg +=
        "<polyline fill=\"none\" stroke=\"#c62828\" stroke-width=\"1\" vector-effect=\"non-scaling-stroke\" "
        "points=\"";
    for (size_t i = 0; i < n; i++)
        svg += fmt(i ? " %.1f,%.1f" : "%.1f,%.1f", 0.1 * (double)i,
                   42 - 40 * std::clamp(reflectance[i], 0.0, 1.0));
    return svg + "\"/></svg>";
}

} // namespace host
