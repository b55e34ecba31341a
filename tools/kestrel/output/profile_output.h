// Scan profiles as text and files: reflectance from samples and the
// calibration, a one-line sparkline, CSV and an SVG plot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// A sample s (0..255) is the raw reading 256*s on the record's 16-bit raw
// scale; its reflectance is R = (256*s - calmin) / (calmax - calmin), limited
// to 0..1. With calmax equal to calmin, R is 1 from calmin upwards, else 0.
double reflectance(unsigned sample, unsigned calmin, unsigned calmax);
std::vector<double> reflectances(const std::vector<uint8_t> &samples, unsigned calmin, unsigned calmax);

// Samples whose reflectance the limits to 0..1 cut: raw readings below
// calmin (shown as 0) and above calmax (shown as 1).
struct clip_count {
    size_t below = 0, above = 0;
    bool any() const { return below + above > 0; }
};
clip_count clipped(const std::vector<uint8_t> &samples, unsigned calmin, unsigned calmax);

// One line of block characters (U+2581..U+2588), or of the ASCII characters
// "_.-:=+*#" where the terminal cannot show those, one per column; each
// column shows the mean of its share of the values (0..1) in eight steps.
// Fewer values than columns give one column per value.
std::string sparkline(const std::vector<double> &values, int columns = 64, bool unicode = true);

// "index,sample,reflectance" and one row per sample, reflectance with four
// decimals; with a note, a last line "# NOTE".
std::string profile_csv(const std::vector<uint8_t> &samples, unsigned calmin, unsigned calmax,
                        const std::string &note = "");
// The same of a profile of reflectances: each sample as given (`samples`
// may be empty), else the reflectance on 0..255.
std::string profile_csv(const std::vector<double> &reflectance, const std::vector<uint8_t> &samples,
                        const std::string &note = "");

// What a plot may show of the profile's grading: the global threshold
// (reflectance), the element edges and the quiet zones of a decoded symbol,
// the symbol character that limits decodability and the worst defect
// (sample positions, sample i at i).
struct profile_marks {
    struct zone {
        double start, end; // the space beside the symbol
        double required;   // the least width the symbology asks there
        bool ok;           // at least that wide, as graded
    };
    struct span {
        double start, end;
        std::string label; // for the key
    };
    struct point {
        double at;
        std::string label;
    };
    bool shown = false;
    double threshold = 0;
    std::vector<double> edges;
    std::vector<zone> quiet_zones; // left, then right; none when nothing decoded
    std::optional<span> limit;     // the character that limits decodability
    std::optional<point> defect;   // the sample of the largest non-uniformity
};

// An SVG plot of reflectance against sample index: one polyline point per
// sample and horizontal lines at the calibration's black (R = 0, calmin)
// and white (R = 1, calmax) levels. `title` is shown above the plot, a key
// to the lines below it, outside the plot, and the axis says whether the
// reflectance is calibrated or the reader's raw scale. With marks shown, a
// line at the global threshold and one at each edge, each quiet zone
// shaded (amber when wide enough, red when short) with a dashed line where
// its least width ends, the character that limits decodability shaded
// violet and the worst defect ringed, each named in the key.
// The plot's height (of a width of 1000, with two lines of key; each more
// line adds its own height) and how large its text is, 1 for a plot shown
// at its own size; a plot printed small takes larger text.
struct plot_size {
    double height = 436;
    double text = 1;
};
std::string profile_svg(const std::vector<uint8_t> &samples, unsigned calmin, unsigned calmax,
                        const std::string &title, bool calibrated, const profile_marks &marks = {},
                        const plot_size &size = {});

// What a plot of reflectances says of its scale: the key's words for the
// lines at R = 1 and R = 0, whether the reflectance is calibrated and, when
// it is not, what the values are (short, for the axis), and how many
// values the limits to 0..1 cut.
struct plot_scale {
    std::string white = "white R = 1";
    std::string black = "black R = 0";
    bool calibrated = false;
    std::string uncalibrated = "the raw scale";
    clip_count clip;
};
// The scale of a reader's samples through its calibration: the levels
// named by calmax and calmin, and the samples the limits cut.
plot_scale scale_of_samples(const std::vector<uint8_t> &samples, unsigned calmin, unsigned calmax,
                            bool calibrated);
// The same plot of a profile of reflectances.
std::string profile_svg(const std::vector<double> &reflectance, const std::string &title,
                        const plot_scale &scale, const profile_marks &marks = {}, const plot_size &size = {});

// A small plot of the profile alone, for a table cell: an <svg> element
// (no XML declaration) whose reflectance 0..1 fills its height and whose
// samples fill its width, scaled to the size its container gives it.
std::string profile_thumbnail(const std::vector<uint8_t> &samples, unsigned calmin, unsigned calmax);
std::string profile_thumbnail(const std::vector<double> &reflectance);

// Text made safe for XML character data and attribute values.
std::string xml_escape(const std::string &text);

} // namespace host
