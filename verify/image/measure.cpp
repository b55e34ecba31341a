// Each region the locator found becomes a symbol: its direction refined so
// the lines cross the bars at right angles, a probe line across it decoded
// to learn where the bars begin and end and its X-dimension, the height its
// bars share measured as the stretch over which lines across them keep the
// probe's pattern, and then the scan lines: equally spaced over the
// inspection band (10% to 90% of that height), reaching 15 X past the bars
// on both sides, sampled through the aperture and graded.
#include "measure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "engine.h"
#include "locate.h"
#include "picture.h"

namespace verify::image {

namespace {

constexpr double probe_step = 0.5;  // pixels between the samples of the probe lines
constexpr double probe_margin = 32; // pixels a probe line reaches past its region
constexpr double quiet_reach = 15;  // X a scan line reaches past the bars, beyond every quiet zone
constexpr double band_low = 0.10;   // the inspection band, as shares of the bar height
constexpr double band_high = 0.90;
constexpr double min_correlation = 0.6; // of a line across the bars with the probe line
constexpr int min_elements = 20;        // an undecoded profile with fewer holds no symbol
// The bars of an undecoded symbol are at least this high, as a share of its
// length and in modules (lines of text are lower).
constexpr double min_undecoded_height = 0.15;
constexpr double min_undecoded_modules = 15;
constexpr double x_rule = 0.8; // the aperture without a resolution, in X
constexpr double samples_per_module = 10;
constexpr double max_scan_step = 0.5; // pixels between the samples of a scan line, at most
constexpr size_t max_samples = 32768; // samples of a line, at most
constexpr int default_lines = 10;
constexpr int max_regions = 64; // regions examined, the split ones included

// The part of the line p + t d with t in [t0, t1] that lies on the image
// (to the outer edges of its border pixels); false when none does.
bool clip(const picture &pic, point p, point d, double &t0, double &t1) {
    const double lo[2] = {-0.5, -0.5}, hi[2] = {pic.width() - 0.5, pic.height() - 0.5};
    const double at[2] = {p.x, p.y}, dir[2] = {d.x, d.y};
    for (int k = 0; k < 2; k++) {
        if (std::fabs(dir[k]) < 1e-12) {
            if (at[k] < lo[k] || at[k] > hi[k])
                return false;
            continue;
        }
        double a = (lo[k] - at[k]) / dir[k], b = (hi[k] - at[k]) / dir[k];
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    return t1 > t0;
}

// A line across a region at offset v along its bars, sampled from u_from
// to u_to (cut to the image) and graded.
struct probe {
    double u_start = 0, step = 0; // u of the first sample, and between samples
    size_t count = 0;
    std::vector<double> reflectance; // the profile graded
    // Written whole by grade_scan but for the elements past element_count.
    std::unique_ptr<verify_scan_t> scan = std::make_unique_for_overwrite<verify_scan_t>();
    double u(double sample) const { return u_start + sample * step; }
};

bool run_probe(const picture &pic, const region &r, double v, double u_from, double u_to, double step,
               double diameter, const verify_options_t &options, probe &out) {
    point origin = r.centre + v * r.across;
    if (!clip(pic, origin, r.along, u_from, u_to))
        return false;
    // The samples span the line exactly: its ends are the image's edges or
    // the limits asked for, and a quiet zone must reach them whole.
    out.count = (size_t)std::ceil((u_to - u_from) / step) + 1;
    if (out.count < 2)
        return false;
    out.u_start = u_from;
    out.step = (u_to - u_from) / (double)(out.count - 1);
    std::vector<double> &light = out.reflectance;
    pic.profile(origin + u_from * r.along, origin + u_to * r.along, out.count, diameter, light);
    for (double &l : light)
        l = pic.reflectance(l);
    grade_scan(light, options, *out.scan);
    return true;
}

// A profile with its mean and the sum of its squared deviations from it,
// worked out once for the many profiles it is compared with.
struct centred {
    std::span<const double> values;
    double mean = 0, squares = 0;
};

centred centre(std::span<const double> a) {
    centred c{a};
    for (double v : a)
        c.mean += v;
    c.mean /= (double)a.size();
    for (double v : a)
        c.squares += (v - c.mean) * (v - c.mean);
    return c;
}

// Pearson's correlation of two equally long profiles; 0 without variance.
double correlation(const centred &a, std::span<const double> b) {
    double mb = 0;
    for (double v : b)
        mb += v;
    mb /= (double)b.size();
    double ab = 0, bb = 0;
    for (size_t i = 0; i < b.size(); i++) {
        ab += (a.values[i] - a.mean) * (b[i] - mb);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return a.squares > 0 && bb > 0 ? ab / std::sqrt(a.squares * bb) : 0;
}

// The correlation of a with b shifted by s, for s from -reach to reach, into
// score[s + reach]: the overlap of a[i] with b[i - s], each as correlation
// above works it out. Four shifts at a time, each with its own sums taken
// in the same order, so that the processor adds four at once.
void shifted_correlations(std::span<const double> a, std::span<const double> b, int reach,
                          std::vector<double> &score) {
    constexpr int group = 4;
    int n = (int)a.size();
    for (int first = -reach; first <= reach; first += group) {
        int count = std::min(group, reach - first + 1);
        const double *pa[group], *pb[group];
        int len[group], common = n;
        for (int g = 0; g < group; g++) {
            int s = first + std::min(g, count - 1); // a short last group repeats its last shift
            int from = std::max(0, s), to = std::min(n, n + s);
            pa[g] = a.data() + from;
            pb[g] = b.data() + (from - s);
            len[g] = to - from;
            common = std::min(common, len[g]);
        }
        double ma[group] = {}, mb[group] = {};
        for (int i = 0; i < common; i++)
            for (int g = 0; g < group; g++) {
                ma[g] += pa[g][i];
                mb[g] += pb[g][i];
            }
        for (int g = 0; g < group; g++) {
            for (int i = common; i < len[g]; i++) {
                ma[g] += pa[g][i];
                mb[g] += pb[g][i];
            }
            ma[g] /= (double)len[g];
            mb[g] /= (double)len[g];
        }
        double ab[group] = {}, aa[group] = {}, bb[group] = {};
        auto add = [&](int g, int i) {
            ab[g] += (pa[g][i] - ma[g]) * (pb[g][i] - mb[g]);
            aa[g] += (pa[g][i] - ma[g]) * (pa[g][i] - ma[g]);
            bb[g] += (pb[g][i] - mb[g]) * (pb[g][i] - mb[g]);
        };
        for (int i = 0; i < common; i++)
            for (int g = 0; g < group; g++)
                add(g, i);
        for (int g = 0; g < count; g++) {
            for (int i = common; i < len[g]; i++)
                add(g, i);
            score[(size_t)(first + g + reach)] =
                aa[g] > 0 && bb[g] > 0 ? ab[g] / std::sqrt(aa[g] * bb[g]) : 0;
        }
    }
}

// Light along a line across the region at offset v, from u_from to u_to,
// interpolated, whether or not it stays inside the image.
void light_across(const picture &pic, const region &r, double v, double u_from, double u_to, double step,
                  std::vector<double> &light) {
    size_t count = std::max<size_t>(2, (size_t)std::floor((u_to - u_from) / step) + 1);
    point origin = r.centre + v * r.across;
    pic.profile(origin + u_from * r.along, origin + (u_from + step * (double)(count - 1)) * r.along, count, 0,
                light);
}

// Turns the region so that its lines cross the bars at right angles. Two
// lines at +a and -a along the bars see the same pattern shifted by
// 2 a tan(error); the shift is where their correlation peaks.
void refine_direction(const picture &pic, region &r) {
    double a = std::min(0.25 * (r.v_to - r.v_from), 48.0);
    if (a < 3 || r.u_to - r.u_from < 16)
        return;
    std::vector<double> p1, p2;
    light_across(pic, r, a, r.u_from, r.u_to, probe_step, p1);
    light_across(pic, r, -a, r.u_from, r.u_to, probe_step, p2);
    int reach = (int)std::ceil(2 * a * std::tan(10 * std::numbers::pi / 180) / probe_step) + 2;
    int n = (int)p1.size();
    if (n < 4 * reach)
        return;
    std::vector<double> score((size_t)(2 * reach + 1));
    shifted_correlations(p1, p2, reach, score);
    int best = (int)(std::max_element(score.begin(), score.end()) - score.begin());
    double shift = best - reach;
    if (best > 0 && best < 2 * reach) { // the parabola through the peak and its neighbours
        double l = score[(size_t)best - 1], m = score[(size_t)best], h = score[(size_t)best + 1];
        double d = l - 2 * m + h;
        if (d < 0)
            shift += 0.5 * (l - h) / d;
    }
    double tangent = shift * probe_step / (2 * a);
    point bars = r.across + tangent * r.along;
    set_direction(r, std::atan2(-bars.x, bars.y)); // `along` a quarter turn back from the bars
}

// How far along the bars the lines keep the pattern of the probe line at
// v0 between u_from and u_to: the bar height's two ends.
void bar_extent(const picture &pic, const region &r, double v0, double u_from, double u_to, double module,
                double &v_low, double &v_high) {
    double step = std::clamp(module / 3, 0.25, 1.0);
    std::vector<double> reference, line;
    light_across(pic, r, v0, u_from, u_to, step, reference);
    const centred pattern = centre(reference);
    // Past the image's edge the border pixels would repeat the bars for
    // ever. Half a pixel of slack beyond the outer edges of the border
    // pixels: a symbol drawn without quiet zones has its outer edge there,
    // half a probe sample past the last pixel, and a line along the bars
    // slightly turned reaches a little further.
    auto outside = [&](point p) { return p.x < -1 || p.y < -1 || p.x > pic.width() || p.y > pic.height(); };
    auto matches = [&](double v) {
        point origin = r.centre + v * r.across;
        if (outside(origin + u_from * r.along) || outside(origin + u_to * r.along))
            return -1;
        light_across(pic, r, v, u_from, u_to, step, line);
        return correlation(pattern, line) >= min_correlation ? 1 : 0;
    };
    // Strides of half a module (a line missed now and then, a spot, is
    // passed over), then pixel by pixel from the last line that matched.
    int stride = std::max(1, (int)(module / 2));
    int limit = (pic.width() + pic.height()) / stride + 1;
    for (int dir = -1; dir <= 1; dir += 2) {
        double good = v0;
        int misses = 0;
        for (int k = 1; k <= limit && misses < 2; k++) {
            int m = matches(good + dir * stride * (misses + 1));
            if (m < 0)
                break;
            if (m > 0) {
                good += dir * stride * (misses + 1);
                misses = 0;
            } else {
                misses++;
            }
        }
        for (int k = 1; k < stride && matches(good + dir) > 0; k++)
            good += dir;
        (dir < 0 ? v_low : v_high) = good + 0.5 * dir;
    }
}

// The X-dimension of an undecoded profile: its narrower elements' width.
double estimated_module(const verify_scan_t &scan) {
    std::vector<double> widths;
    for (int k = 1; k + 1 < scan.element_count; k++)
        widths.push_back(scan.element[k].end - scan.element[k].start);
    if (widths.empty())
        return 0;
    std::nth_element(widths.begin(), widths.begin() + (ptrdiff_t)(widths.size() / 5), widths.end());
    return widths[widths.size() / 5];
}

bool inside(const verify_point_t (&corner)[4], point p) {
    int sign = 0;
    for (int k = 0; k < 4; k++) {
        const verify_point_t &a = corner[k], &b = corner[(k + 1) % 4];
        double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (s != 0 && sign != 0 && s != sign)
            return false;
        if (s != 0)
            sign = s;
    }
    return true;
}

void set_text(char (&field)[VERIFY_TEXT_SIZE], const std::string &text) {
    std::snprintf(field, sizeof field, "%s", text.c_str());
}

// A scan's fields and its elements up to element_count, the only ones
// grade_scan writes and anything reads.
void copy_scan(verify_scan_t &to, const verify_scan_t &from) {
    std::memcpy(&to, &from, offsetof(verify_scan_t, element));
    std::memcpy(to.element, from.element, sizeof(verify_element_t) * (size_t)from.element_count);
    std::memcpy(to.failure, from.failure, sizeof(verify_scan_t) - offsetof(verify_scan_t, failure));
}

// A symbol measured, before the results are sorted and cut, with its
// lines' profiles when the caller asked for them.
struct measured {
    std::unique_ptr<verify_image_symbol_t> symbol = std::make_unique<verify_image_symbol_t>();
    point centre;
    std::vector<std::vector<double>> profiles;
};

// The scan lines of a symbol whose bars lie from u_a to u_b along the
// region and from v_low to v_high across it, and their grades; with
// `profiles`, each graded line's profile too.
void grade_lines(const picture &pic, const region &r, double u_a, double u_b, double v_low, double v_high,
                 double module, int symbology, const verify_image_options_t &o, verify_image_symbol_t &s,
                 std::vector<std::vector<double>> *profiles) {
    double dpi = pic.dpi();
    bool physical = dpi > 0;
    int aperture = 0;
    if (physical) {
        aperture = o.grade.aperture > 0 ? o.grade.aperture : aperture_for(symbology, module * 25.4 / dpi);
        s.aperture = aperture * dpi / 1000; // the reference number is the diameter in mils
    } else {
        s.aperture = x_rule * module;
    }
    // A disc as wide as any image: its chords stay countable.
    s.aperture = std::min(s.aperture, (double)VERIFY_IMAGE_MAX_APERTURE);
    double u_from = u_a - quiet_reach * module, u_to = u_b + quiet_reach * module;
    double step = std::min(max_scan_step, module / samples_per_module);
    step = std::max({step, (u_to - u_from) / (double)max_samples, 0.01});
    s.sample_step = step;

    verify_options_t options = o.grade;
    options.mm_per_sample = physical ? step * 25.4 / dpi : 0;
    options.aperture = aperture;
    int lines = o.scan_lines > 0 ? o.scan_lines : default_lines;
    // Each filled by copy_scan before it is read.
    auto scans = std::make_unique_for_overwrite<verify_scan_t[]>((size_t)lines);
    int graded = 0;
    for (int k = 0; k < lines; k++) {
        double share = band_low + (band_high - band_low) * (k + 0.5) / lines;
        probe line;
        if (!run_probe(pic, r, v_low + share * (v_high - v_low), u_from, u_to, step, s.aperture, options,
                       line))
            continue;
        copy_scan(scans[(size_t)graded], *line.scan);
        verify_line_t &out = s.line[graded++];
        point origin = r.centre + (v_low + share * (v_high - v_low)) * r.across;
        point a = origin + line.u_start * r.along, b = origin + line.u((double)(line.count - 1)) * r.along;
        out.start = {a.x, a.y};
        out.end = {b.x, b.y};
        out.samples = (int)line.count;
        out.height = share;
        out.grade = line.scan->grade;
        out.letter = line.scan->letter;
        out.decoded = line.scan->decoded;
        std::memcpy(out.param, line.scan->param, sizeof out.param);
        std::memcpy(out.failure, line.scan->failure, sizeof out.failure);
        if (profiles)
            profiles->push_back(std::move(line.reflectance));
    }
    s.line_count = graded;
    if (graded == 0) {
        grade_symbol({}, options, s.grade);
        set_text(s.grade.failure, "no scan line lies inside the image");
    } else {
        grade_symbol(std::span<const verify_scan_t>(scans.get(), (size_t)graded), options, s.grade);
    }
    if (!physical) {
        s.grade.aperture = 0;
        std::snprintf(s.grade.notation, sizeof s.grade.notation, "%.1f/%.1fX/%s", s.grade.grade, x_rule,
                      wavelength_text(o.grade.wavelength).c_str());
    }
}

// Measures the symbol of a region; false when it holds none. Regions left
// beside a decoded symbol, where another may lie, go to `more`.
bool measure(const picture &pic, region r, const verify_image_options_t &o, measured &m,
             std::vector<region> &more, bool keep_profiles) {
    refine_direction(pic, r);
    refine_direction(pic, r);
    verify_options_t options = o.grade;
    options.mm_per_sample = 0;
    options.aperture = 0;

    // The probe: through the centre, else nearer the bars' ends.
    double height = r.v_to - r.v_from, v_mid = 0.5 * (r.v_from + r.v_to);
    const double offsets[] = {0, -0.2, 0.2, -0.35, 0.35};
    probe best;
    double v0 = 0;
    bool found = false;
    for (double offset : offsets) {
        probe p;
        double v = v_mid + offset * height;
        // Across the whole image: a region may be part of a symbol whose
        // widest elements left gaps between the edge tiles.
        if (!run_probe(pic, r, v, -INFINITY, INFINITY, probe_step, 0, options, p))
            continue;
        if (!found || p.scan->decoded || p.scan->element_total > best.scan->element_total) {
            best = std::move(p);
            v0 = v;
            found = true;
        }
        if (best.scan->decoded)
            break;
    }
    if (!found)
        return false;
    const verify_scan_t &scan = *best.scan;
    double u_a, u_b, module;
    if (scan.decoded) {
        u_a = best.u(scan.element[scan.symbol_first].start);
        u_b = best.u(scan.element[scan.symbol_last].end);
        module = scan.module * best.step;
        // Room beside the symbol and its quiet zones may hold another.
        double room = std::max(2.0 * 16, 20 * module);
        if (u_a - 10 * module - r.u_from >= room) {
            region left = r;
            left.u_to = u_a - 10 * module;
            more.push_back(left);
        }
        if (r.u_to - (u_b + 10 * module) >= room) {
            region right = r;
            right.u_from = u_b + 10 * module;
            more.push_back(right);
        }
    } else {
        // The probe's elements within the region.
        int first = -1, last = -1;
        for (int k = 0; k < scan.element_count; k++) {
            double mid = best.u(0.5 * (scan.element[k].start + scan.element[k].end));
            if (scan.element[k].bar && mid >= r.u_from && mid <= r.u_to) {
                first = first < 0 ? k : first;
                last = k;
            }
        }
        if (first < 0 || last - first + 1 < min_elements)
            return false;
        u_a = best.u(scan.element[first].start);
        u_b = best.u(scan.element[last].end);
        module = estimated_module(scan) * best.step;
        if (module <= 0)
            return false;
    }

    double v_low = v0, v_high = v0;
    bar_extent(pic, r, v0, u_a, u_b, module, v_low, v_high);
    if (!scan.decoded &&
        v_high - v_low < std::max(min_undecoded_height * (u_b - u_a), min_undecoded_modules * module))
        return false;
    // Read forwards: a symbol read from its end turns the region half a turn.
    if (scan.decoded && scan.reversed) {
        r.along = -1 * r.along;
        r.across = -1 * r.across;
        std::swap(u_a, u_b);
        u_a = -u_a;
        u_b = -u_b;
        std::swap(v_low, v_high);
        v_low = -v_low;
        v_high = -v_high;
    }

    verify_image_symbol_t &s = *m.symbol;
    s.module = module;
    s.bar_height = v_high - v_low;
    s.angle = std::atan2(r.along.y, r.along.x) * 180 / std::numbers::pi;
    if (s.angle <= -180 + 1e-9)
        s.angle += 360; // -180 and 180 are one direction: 180
    auto corner = [&](double u, double v) {
        point p = r.centre + u * r.along + v * r.across;
        return verify_point_t{p.x, p.y};
    };
    s.corner[0] = corner(u_a, v_low);
    s.corner[1] = corner(u_a, v_high);
    s.corner[2] = corner(u_b, v_high);
    s.corner[3] = corner(u_b, v_low);
    m.centre = r.centre + (0.5 * (u_a + u_b)) * r.along + (0.5 * (v_low + v_high)) * r.across;
    grade_lines(pic, r, u_a, u_b, v_low, v_high, module, scan.decoded ? scan.symbology : VERIFY_NONE, o, s,
                keep_profiles ? &m.profiles : nullptr);
    return true;
}

} // namespace

void grade_image(const verify_image_t &view, const verify_image_options_t &o, verify_image_result_t &result,
                 const line_profiles &each) {
    std::memset(&result, 0, sizeof result);
    picture pic(view, o);
    result.calibrated = o.calibrated ? 1 : 0;
    result.physical = view.dpi > 0 ? 1 : 0;
    std::string why_none;
    std::vector<region> regions = locate(pic, why_none);
    std::vector<measured> symbols;
    for (size_t k = 0; k < regions.size() && k < (size_t)max_regions; k++) {
        measured m;
        if (measure(pic, regions[k], o, m, regions, each.call != nullptr))
            symbols.push_back(std::move(m));
    }
    // Decoded symbols first; a symbol whose centre lies inside one taken
    // before it is that one found again.
    std::stable_partition(symbols.begin(), symbols.end(),
                          [](const measured &m) { return m.symbol->grade.decoded_scans > 0; });
    int left_out = 0;
    std::vector<size_t> taken; // the symbols in the result's order
    for (size_t k = 0; k < symbols.size(); k++) {
        bool again = false;
        for (int j = 0; j < result.symbol_count; j++)
            again = again || inside(result.symbol[j].corner, symbols[k].centre);
        if (again)
            continue;
        if (result.symbol_count == VERIFY_IMAGE_MAX_SYMBOLS) {
            left_out++;
            continue;
        }
        taken.push_back(k);
        std::memcpy(&result.symbol[result.symbol_count++], symbols[k].symbol.get(),
                    sizeof(verify_image_symbol_t));
    }
    if (result.symbol_count == 0)
        set_text(result.note,
                 why_none.empty() ? "no symbol found: no region decoded or looked like bars" : why_none);
    else if (left_out > 0)
        set_text(result.note, std::to_string(left_out) + " more symbols found but not graded (at most " +
                                  std::to_string(VERIFY_IMAGE_MAX_SYMBOLS) + ")");
    for (size_t k = 0; k < taken.size(); k++) {
        const std::vector<std::vector<double>> &profiles = symbols[taken[k]].profiles;
        for (size_t line = 0; line < profiles.size(); line++)
            each.call(each.context, (int)k, (int)line, profiles[line].data(), profiles[line].size());
    }
}

bool calibrate(const verify_image_t &card, const verify_image_options_t &options, double dark, double light,
               verify_calibration_t &calibration) {
    verify_image_options_t linear = options;
    linear.calibrated = 0;
    picture pic(card, linear);
    std::vector<float> levels(pic.light().begin(), pic.light().end());
    auto at = [&](double share) {
        auto k = levels.begin() + (ptrdiff_t)(share * (double)(levels.size() - 1));
        std::nth_element(levels.begin(), k, levels.end());
        return (double)*k;
    };
    // Each patch is the median of the pixels on its side of the midpoint
    // between the darkest and the lightest (2nd and 98th percentiles).
    double middle = 0.5 * (at(0.02) + at(0.98));
    auto split = std::partition(levels.begin(), levels.end(), [&](float l) { return l < middle; });
    if (split == levels.begin() || split == levels.end())
        return false;
    auto median = [](std::vector<float>::iterator from, std::vector<float>::iterator to) {
        auto k = from + (to - from) / 2;
        std::nth_element(from, k, to);
        return (double)*k;
    };
    double low = median(levels.begin(), split), high = median(split, levels.end());
    if (high - low < 0.05)
        return false;
    calibration = {{low, high}, {dark, light}};
    return true;
}

} // namespace verify::image
