// One scan: the profile's parameters, the reference decode, the grades and
// the scan grade as the lowest of them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "detect.h"
#include "engine.h"
#include "grades.h"
#include "profile.h"
#include "rounding.h"

namespace verify {

void set_text(char (&field)[VERIFY_TEXT_SIZE], const std::string &text) {
    size_t n = std::min(text.size(), sizeof field - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

std::string options_problem(const verify_options_t &o) {
    if (o.check < VERIFY_CHECK_NONE || o.check > VERIFY_CHECK_STRIP)
        return "unknown check option " + std::to_string(o.check);
    if (o.msi_check < VERIFY_MSI_MOD10 || o.msi_check > VERIFY_MSI_MOD11_NCR_MOD10)
        return "unknown MSI check option " + std::to_string(o.msi_check);
    if (o.aperture < 0)
        return "negative aperture " + std::to_string(o.aperture);
    if (!(o.mm_per_sample >= 0) || std::isinf(o.mm_per_sample))
        return "the distance between samples is not a positive number";
    return "";
}

namespace {

void set_param(verify_scan_t &scan, int which, double value, double grade) {
    scan.param[which] = {value, grade, grade_letter(grade)};
}

// Grades every parameter from what is known, and the scan grade.
void finish(verify_scan_t &scan) {
    double lowest = 4.0;
    for (const auto &p : scan.param)
        lowest = std::min(lowest, p.grade);
    scan.grade = lowest;
    scan.letter = grade_letter(lowest);
}

// Widths of the elements laid out for the decoders, into w: a space first
// and last, of width 0 where the profile begins or ends in a bar.
void decoder_widths(const profile &p, int &offset, std::vector<double> &w) {
    offset = p.elements.front().bar ? 1 : 0;
    size_t n = p.elements.size();
    w.resize((size_t)offset + n + (p.elements.back().bar ? 1 : 0));
    w.front() = 0;
    w.back() = 0;
    for (size_t k = 0; k < n; k++)
        w[(size_t)offset + k] = p.elements[k].width();
}

// Rmin, Rmax, SC, the threshold, the elements, ECmin, MOD and Defects of
// a measured profile (the whole profile, or the symbol's region).
template <typename View> void fill_profile(verify_scan_t &scan, const View &v, const profile &p) {
    scan.rmax = p.rmax;
    scan.gt = p.gt;
    set_param(scan, VERIFY_P_RMIN, p.rmin, grade_rmin(p.rmin, p.rmax));
    set_param(scan, VERIFY_P_SC, p.sc, grade_sc(p.sc));
    const std::vector<element> &el = p.elements;
    int total = (int)el.size(), count = std::min(total, VERIFY_MAX_ELEMENTS);
    scan.element_total = total;
    scan.element_count = count;
    if (el.empty())
        return;
    // In one pass over the elements: each one into the result while it has
    // room, the smallest Rs - Rb of adjoining ones (0 for a single element)
    // and the first of the largest non-uniformities above 0, chosen without
    // a branch on each.
    double ecmin = total > 1 ? 1 : 0, largest = 0;
    int worst = -1;
    for (int k = 0; k < total; k++) {
        const element &e = el[(size_t)k];
        if (k < count)
            scan.element[k] = {e.start, e.end, e.extreme, e.ern, e.bar ? 1 : 0};
        if (k > 0)
            ecmin = std::min(ecmin, std::abs(e.extreme - el[(size_t)k - 1].extreme));
        bool more = e.ern > largest;
        largest = more ? e.ern : largest;
        worst = more ? k : worst;
    }
    double defects = worst < 0 ? 0 : el[(size_t)worst].ern / p.sc;
    set_param(scan, VERIFY_P_ECMIN, ecmin, grade_ecmin(ecmin));
    set_param(scan, VERIFY_P_MOD, ecmin / p.sc, grade_modulation(ecmin / p.sc));
    set_param(scan, VERIFY_P_DEFECTS, defects, grade_defects(defects));
    if (worst >= 0 && worst < VERIFY_MAX_ELEMENTS) {
        scan.diagnostics.defect_element = worst;
        scan.diagnostics.defect_at = defect_position(v, el[(size_t)worst]);
    }
}

// The symbol and its required quiet zones: the part of the profile graded
// once the symbol is found, and the symbol read there.
struct region {
    profile &p;
    std::vector<double> &widths; // its decoder widths
    detect_room &room;           // for reading it again
    int offset = 0;              // of its elements in its decoder widths
    detection &found;
};

// The index of the element of `p` that holds sample `at`.
int element_holding(const profile &p, int at) {
    auto k = std::partition_point(p.elements.begin(), p.elements.end(),
                                  [&](const element &e) { return e.last < at; });
    return (int)(k - p.elements.begin());
}

// Measures the region of a symbol found in the whole profile `whole` and
// reads the symbol there: from the same bar in the same direction, once
// more when the region's threshold or outer edges give other widths.
template <typename View>
void analyse_region(const View &v, const profile &whole, int offset, const detection &found,
                    const verify_options_t &options, region &out) {
    const element &first = whole.elements[(size_t)(found.first - offset)];
    const element &last = whole.elements[(size_t)(found.last - offset)];
    // At least one module of light space on either side, so that a
    // symbology that asks for no quiet zone (DataBar, whose guards hold
    // their own light module) keeps the spaces beside its outer bars.
    // Where the space beside the symbol is wide enough, the region ends at
    // its outer edge at the furthest: a quiet zone printed at its minimum
    // against a bearer bar or another mark passes (its width graded as a
    // whole percent of the minimum), and no sliver of that mark's edge,
    // which a minute overestimate of X would reach, is measured as an
    // element of the symbol. Only samples strictly inside the bounds count:
    // a sample on a bound lies on the edge beyond it.
    double x = found.out.module;
    auto reach = [&](double required, double measured) {
        double width = std::max(x, required);
        return quiet_zone_passes(measured, width) ? std::min(width, measured) : width;
    };
    double before = found.reversed ? reach(found.out.quiet_after, found.quiet_after)
                                   : reach(found.out.quiet_before, found.quiet_before);
    double after = found.reversed ? reach(found.out.quiet_before, found.quiet_before)
                                  : reach(found.out.quiet_after, found.quiet_after);
    int from = std::max(0, (int)std::floor(first.start - before) + 1);
    int to = std::min(v.count - 1, (int)std::ceil(last.end + after) - 1);
    measure_region(v, whole, from, to, out.p);
    std::vector<double> &widths = out.widths;
    decoder_widths(out.p, out.offset, widths);
    int first_r = element_holding(out.p, first.at) + out.offset;
    int last_r = element_holding(out.p, last.at) + out.offset;
    bool same = last_r - first_r == found.last - found.first;
    for (int k = 0; same && k <= last_r - first_r; k++) {
        same = widths[(size_t)(first_r + k)] == whole.elements[(size_t)(found.first - offset + k)].width();
    }
    if (same) {
        out.found = found;
        out.found.first = first_r;
        out.found.last = last_r;
        return;
    }
    decode_at(widths, options, found.symbology, found.reversed, found.reversed ? last_r : first_r, out.room,
              out.found);
    if (!out.found.decoded)
        out.found.failure += " (read again over the symbol and its quiet zones)";
}

// The mean deviation of the bars from whole module widths, for
// symbologies of module widths: each bar's module count is its width less
// the deviation found so far, rounded, so that gains up to half a module
// are found in a few rounds.
double module_bar_gain(const profile &p, int first, int last, double x) {
    double gain = 0;
    // Bars and spaces alternate: every second element from the first bar.
    int first_bar = first <= last && !p.elements[(size_t)first].bar ? first + 1 : first;
    for (int round = 0; round < 3; round++) {
        double sum = 0;
        int bars = 0;
        for (int k = first_bar; k <= last; k += 2) {
            const element &e = p.elements[(size_t)k];
            // At least one module, chosen among whole numbers: as a double
            // the compiler branched on it, a guess on each bar's width.
            double q = (e.width() - gain) / x;
            double modules = std::fabs(q) < all_whole ? (double)std::max(1LL, nearest_whole(q))
                                                      : std::max(1.0, std::round(q));
            sum += e.width() - modules * x;
            bars++;
        }
        double next = bars ? sum / bars : 0;
        // The same gain again gives the same module counts and so the
        // same gain in every round after.
        bool settled = next == gain;
        gain = next;
        if (settled)
            break;
    }
    return gain;
}

// The dimensional figures and diagnostics of a decoded scan.
void fill_figures(verify_scan_t &scan, const profile &q, const detection &found, int offset,
                  const double (&measured)[2], const verify_options_t &options) {
    const decode_output &out = found.out;
    double x = out.module, mm = options.mm_per_sample;
    verify_dimensions_t &d = scan.dimensions;
    d.module_mm = x * mm;
    d.bar_deviation = out.two_width ? out.gain : module_bar_gain(q, scan.symbol_first, scan.symbol_last, x);
    d.bar_deviation_x = x > 0 ? d.bar_deviation / x : 0;
    d.bar_deviation_mm = d.bar_deviation * mm;
    d.ratio = out.ratio;
    d.ratio_min = out.ratio_min;
    d.ratio_max = out.ratio_max;
    d.ratio_ok =
        out.ratio_max <= 0 || (out.ratio >= out.ratio_min - 1e-9 && out.ratio <= out.ratio_max + 1e-9);
    d.gap_max = out.gap_max;
    d.gap_max_x = x > 0 ? out.gap_max / x : 0;
    d.gap_max_mm = out.gap_max * mm;
    d.gap_limit = out.gap_limit;
    for (int side = 0; side < 2; side++) {
        d.quiet_x[side] = x > 0 ? measured[side] / x : 0;
        d.quiet_mm[side] = measured[side] * mm;
        d.quiet_ok[side] = quiet_zone_passes(measured[side], scan.quiet_required[side]) ? 1 : 0;
    }

    verify_diagnostics_t &g = scan.diagnostics;
    if (out.limit_element >= 0) {
        // The character's first element in profile order: read backwards,
        // its elements end at the one that lies limit_element before the
        // reading's start (the symbol's last bar).
        int first = found.reversed ? found.last - out.limit_element - out.limit_elements + 1
                                   : found.first + out.limit_element;
        g.limit_position = out.limit_position;
        g.limit_element = first - offset;
        g.limit_elements = out.limit_elements;
        size_t n = strnlen(out.limit_text.c_str(), sizeof g.limit_text - 1); // as far as a NUL
        std::memcpy(g.limit_text, out.limit_text.data(), n);
        g.limit_text[n] = '\0';
    }
}

// Room that one thread's calls reuse, so that a call allocates nothing
// once the room has grown to its profiles. After a call on a profile
// longer than kept_samples the room is given back, so that one long
// profile does not hold its memory for the thread's life.
constexpr size_t kept_samples = 1 << 16;

struct scratch {
    std::vector<double> limited; // the reflectances limited to 0..1
    std::vector<uint8_t> levels; // the 8-bit levels, brought together where a calibration limits them
    profile whole, part;         // the whole profile's measures, and its symbol region's
    std::vector<double> widths, part_widths; // decoder widths of each
    detect_room finding;                     // for reading them
    detection found, found_in_part;          // the symbol found in each
    // The reflectance of each 8-bit level under the last calibration, and
    // how the levels are compared under it (grade_samples).
    bool calibrated = false;
    unsigned calmin = 0, calmax = 0;
    double table[256] = {};
    int low = 0, high = 255; // the levels limited to the lowest and to the highest reflectance
    bool rising = true;      // a higher level between them always a higher reflectance
};

thread_local scratch thread_room;

// The thread's room, found once per call: the compiler works out a thread
// variable's address, a call into the dynamic linker, again at each use.
[[gnu::noinline]] scratch &room_of_thread() { return thread_room; }

// Gives the room back after a long profile.
struct room_guard {
    size_t samples;
    ~room_guard() {
        if (samples > kept_samples)
            room_of_thread() = scratch();
    }
};

// Every field but the element list, which only element_count entries fill,
// as a scan without a symbol.
void clear(verify_scan_t &scan) {
    std::memset(&scan, 0, offsetof(verify_scan_t, element));
    std::memset(scan.failure, 0, sizeof scan.failure);
    scan.symbology = VERIFY_NONE;
    scan.symbol_first = scan.symbol_last = -1;
    scan.diagnostics.limit_element = scan.diagnostics.defect_element = -1;
    scan.diagnostics.defect_at = -1;
    for (int k = 0; k < VERIFY_PARAMETERS; k++)
        set_param(scan, k, 0, 0);
    finish(scan);
}

template <typename View>
int grade_view(const View &v, const verify_options_t &options, verify_scan_t &scan, scratch &room);

} // namespace

int grade_scan(std::span<const double> r, const verify_options_t &options, verify_scan_t &scan) {
    clear(scan);
    std::string problem = options_problem(options);
    if (!problem.empty()) {
        set_text(scan.failure, problem);
        return VERIFY_ERR_ARGUMENT;
    }
    // The reflectances limited to 0..1, in one pass with the check that
    // each is a number.
    room_guard guard{r.size()};
    scratch &room = room_of_thread();
    std::vector<double> &limited = room.limited;
    limited.resize(r.size());
    bool finite = true;
    for (size_t i = 0; i < r.size(); i++) {
        double v = r[i];
        finite &= std::isfinite(v);
        limited[i] = std::clamp(v, 0.0, 1.0);
    }
    if (!finite) {
        set_text(scan.failure, "the profile holds a value that is not a finite number");
        return VERIFY_ERR_PROFILE;
    }
    return grade_view(reflectances{limited.data(), (int)limited.size()}, options, scan, room);
}

int grade_samples(std::span<const uint8_t> samples, unsigned calmin, unsigned calmax,
                  const verify_options_t &options, verify_scan_t &scan) {
    clear(scan);
    std::string problem = options_problem(options);
    if (!problem.empty()) {
        set_text(scan.failure, problem);
        return VERIFY_ERR_ARGUMENT;
    }
    // Each sample value's reflectance once, limited to 0..1, rather than a
    // division for every sample; again only for another calibration.
    room_guard guard{samples.size()};
    scratch &room = room_of_thread();
    double *table = room.table;
    if (!room.calibrated || room.calmin != calmin || room.calmax != calmax) {
        for (int s = 0; s < 256; s++) {
            double raw = 256.0 * s;
            double r =
                calmax == calmin ? (raw >= calmin ? 1.0 : 0.0) : (raw - calmin) / ((double)calmax - calmin);
            table[s] = std::clamp(r, 0.0, 1.0);
        }
        // Where the reflectance rises with the level (a calibration may
        // limit the lowest and highest levels to 0 and 1), the levels are
        // compared as they are, those limited brought together first; else
        // as reflectances.
        int low = 0, high = 255;
        while (low < 255 && table[low + 1] == table[0])
            low++;
        while (high > 0 && table[high - 1] == table[255])
            high--;
        bool rising = low <= high;
        for (int s = low; rising && s < high; s++)
            rising = table[s] < table[s + 1];
        room.calibrated = true;
        room.calmin = calmin;
        room.calmax = calmax;
        room.low = low;
        room.high = high;
        room.rising = rising;
    }
    int low = room.low, high = room.high;
    bool rising = room.rising;
    if (!rising) {
        std::vector<double> &limited = room.limited;
        limited.resize(samples.size());
        for (size_t i = 0; i < samples.size(); i++)
            limited[i] = table[samples[i]];
        return grade_view(reflectances{limited.data(), (int)limited.size()}, options, scan, room);
    }
    // The levels copied into room with bytes to spare after them, so that
    // the measurement reads whole vectors up to the last level; brought
    // together where a calibration limits them.
    std::vector<uint8_t> &copy = room.levels;
    copy.resize(samples.size() + levels::readable_past_end);
    if (low > 0 || high < 255) {
        for (size_t i = 0; i < samples.size(); i++)
            copy[i] = std::clamp(samples[i], (uint8_t)low, (uint8_t)high);
    } else if (!samples.empty()) { // an empty profile's samples may be a null pointer
        std::memcpy(copy.data(), samples.data(), samples.size());
    }
    const uint8_t *keys = copy.data();
    return grade_view(levels{keys, (int)samples.size(), table}, options, scan, room);
}

namespace {

// Grades a profile; `scan` is clear.
template <typename View>
int grade_view(const View &v, const verify_options_t &options, verify_scan_t &scan, scratch &room) {
    if (v.count == 0) {
        set_text(scan.failure, "empty profile");
        return VERIFY_OK;
    }

    profile &p = room.whole;
    measure(v, p);
    if (p.elements.empty()) {
        fill_profile(scan, v, p);
        set_text(scan.failure, "no contrast");
        finish(scan);
        return VERIFY_OK;
    }

    int offset = 0;
    std::vector<double> &widths = room.widths;
    decoder_widths(p, offset, widths);
    detection &found = room.found;
    detect(widths, options, room.finding, found);
    region analysed{room.part, room.part_widths, room.finding, 0, room.found_in_part};
    analysed.found.reset();
    if (found.decoded)
        analyse_region(v, p, offset, found, options, analysed);
    const std::string &identifier = analysed.found.out.identifier, &data = analysed.found.out.data;
    size_t symbol_size = identifier.size() + data.size();
    if (analysed.found.decoded && symbol_size >= sizeof scan.symbol) {
        analysed.found.decoded = false;
        analysed.found.failure =
            "the decoded symbol is longer than " + std::to_string(sizeof scan.symbol - 1) + " bytes";
    }
    if (!analysed.found.decoded) {
        // Contrast and defects over the whole profile when no symbol is found.
        measure_erns(v, p);
        fill_profile(scan, v, p);
        set_text(scan.failure, found.decoded ? analysed.found.failure : found.failure);
        finish(scan);
        return VERIFY_OK;
    }

    // Over the symbol with its required quiet zones once it is found.
    const profile &q = analysed.p;
    const detection &in_region = analysed.found;
    const decode_output &out = in_region.out;
    fill_profile(scan, v, q);
    scan.decoded = 1;
    scan.symbology = in_region.symbology;
    scan.reversed = in_region.reversed ? 1 : 0;
    std::memcpy(scan.symbol, identifier.data(), identifier.size());
    std::memcpy(scan.symbol + identifier.size(), data.data(), data.size());
    scan.symbol[symbol_size] = '\0';
    scan.symbol_length = (int)symbol_size;
    scan.module = out.module;
    scan.symbol_first = in_region.first - analysed.offset;
    scan.symbol_last = in_region.last - analysed.offset;
    set_param(scan, VERIFY_P_DECODE, 1, 4.0);
    set_param(scan, VERIFY_P_DECODABILITY, out.decodability, grade_decodability(out.decodability));

    // The quiet zones in profile order (left is before the first bar when
    // read forwards, after the last bar when read backwards), measured in
    // the whole profile: the light space up to the next element or the end.
    double measured[2] = {found.quiet_before, found.quiet_after};
    double required[2] = {out.quiet_before, out.quiet_after};
    if (found.reversed)
        std::swap(measured[0], measured[1]);
    if (in_region.reversed)
        std::swap(required[0], required[1]);
    // The value: the smaller of measured over required of the two sides.
    bool pass = true;
    double ratio = -1;
    for (int side = 0; side < 2; side++) {
        scan.quiet_required[side] = required[side];
        pass = pass && quiet_zone_passes(measured[side], required[side]);
        if (required[side] > 0) {
            double q_side = measured[side] / required[side];
            ratio = ratio < 0 ? q_side : std::min(ratio, q_side);
        }
    }
    if (ratio < 0)
        ratio = 1; // nothing required
    int left = found.first - offset - 1, right = found.last - offset + 1;
    auto extent = [&](int k, double &start, double &end, double at_end) {
        if (k >= 0 && k < (int)p.elements.size()) {
            start = p.elements[(size_t)k].start;
            end = p.elements[(size_t)k].end;
        } else {
            start = end = at_end; // the profile ends in the symbol's bar
        }
    };
    extent(left, scan.quiet_start[0], scan.quiet_end[0], -0.5);
    extent(right, scan.quiet_start[1], scan.quiet_end[1], (double)v.count - 0.5);
    set_param(scan, VERIFY_P_QUIET_ZONE, ratio, pass ? 4.0 : 0.0);
    fill_figures(scan, q, in_region, analysed.offset, measured, options);
    finish(scan);
    return VERIFY_OK;
}

} // namespace

} // namespace verify
