// The engine's results as one hash, so that a change meant to make the
// engine faster can show that it changed no result, bit for bit. Every
// field of every result is hashed (numbers by their bits, text fields
// whole, elements up to element_count) over a fixed corpus:
//  - profiles of zint's symbols of every symbology and variant, each
//    printed with its own gain, blur, noise, spots, contrast, quiet zones,
//    direction and length, and profiles without a symbol; each graded with
//    the default options and again with one of several other option sets
//    (the right symbology only, check characters, aperture and distance
//    between samples, 8-bit samples through a calibration, two
//    symbologies);
//  - the symbol grade over groups of those scans;
//  - refused arguments;
//  - generated images of one or two symbols at any angle, size, blur and
//    noise, under several image options and pixel layouts, their lines
//    sampled again through verify_image_line, and a calibration card.
// The corpus comes from fixed seeds; it depends on zint (whose version is
// printed), the C++ library's random distributions and the maths library,
// so hashes are compared on one machine, before and after a change.
//
// Usage: result_hash [--part=scans|images] [--list=FILE]
//   --part   only the profiles (scans and symbols) or only the images
//   --list   also writes each item's hash, one line each, to compare two
//            runs item by item (diff) where their hashes differ
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "kestrel/verify.h"

namespace {

constexpr int symbols_per_kind = 40;
constexpr int profiles_per_symbol = 50;
constexpr int scans_per_symbol_grade = 10;
constexpr int profiles_without_symbol = 3000;
constexpr int images = 56;

// FNV-1a, 64 bits.
class hasher {
public:
    void bytes(const void *data, size_t n) {
        const auto *p = static_cast<const unsigned char *>(data);
        for (size_t k = 0; k < n; k++)
            h_ = (h_ ^ p[k]) * 0x100000001b3ull;
    }
    template <typename T> void value(const T &v) { bytes(&v, sizeof v); }
    uint64_t digest() const { return h_; }

private:
    uint64_t h_ = 0xcbf29ce484222325ull;
};

// The items of one part: each item's hash, folded in order into the part's.
class part {
public:
    part(const char *name, FILE *list) : name_(name), list_(list) {}
    void add(const hasher &item) {
        if (list_)
            std::fprintf(list_, "%s %zu %016" PRIx64 "\n", name_, count_, item.digest());
        total_.value(item.digest());
        count_++;
    }
    const char *name() const { return name_; }
    size_t count() const { return count_; }
    uint64_t digest() const { return total_.digest(); }

private:
    const char *name_;
    FILE *list_;
    hasher total_;
    size_t count_ = 0;
};

void hash_params(hasher &h, const verify_param_t (&param)[VERIFY_PARAMETERS]) {
    for (const verify_param_t &p : param) {
        h.value(p.value);
        h.value(p.grade);
        h.value(p.letter);
    }
}

void hash_dimensions(hasher &h, const verify_dimensions_t &d) {
    for (double v : {d.module_mm, d.bar_deviation, d.bar_deviation_x, d.bar_deviation_mm, d.ratio,
                     d.ratio_min, d.ratio_max, d.gap_max, d.gap_max_x, d.gap_max_mm, d.gap_limit,
                     d.quiet_x[0], d.quiet_x[1], d.quiet_mm[0], d.quiet_mm[1]})
        h.value(v);
    h.value(d.ratio_ok);
    h.value(d.quiet_ok[0]);
    h.value(d.quiet_ok[1]);
}

void hash_diagnostics(hasher &h, const verify_diagnostics_t &g) {
    h.value(g.limit_position);
    h.value(g.limit_text);
    h.value(g.limit_element);
    h.value(g.limit_elements);
    h.value(g.defect_element);
    h.value(g.defect_at);
}

void hash_scan(hasher &h, int status, const verify_scan_t &s) {
    h.value(status);
    h.value(s.grade);
    h.value(s.letter);
    hash_params(h, s.param);
    h.value(s.rmax);
    h.value(s.gt);
    h.value(s.decoded);
    h.value(s.symbology);
    h.value(s.reversed);
    h.value(s.symbol);
    h.value(s.symbol_length);
    h.value(s.module);
    h.value(s.symbol_first);
    h.value(s.symbol_last);
    h.value(s.quiet_start);
    h.value(s.quiet_end);
    h.value(s.quiet_required);
    hash_dimensions(h, s.dimensions);
    hash_diagnostics(h, s.diagnostics);
    h.value(s.element_total);
    h.value(s.element_count);
    for (int k = 0; k < std::clamp(s.element_count, 0, VERIFY_MAX_ELEMENTS); k++) {
        const verify_element_t &e = s.element[k];
        h.value(e.start);
        h.value(e.end);
        h.value(e.reflectance);
        h.value(e.ern);
        h.value(e.bar);
    }
    h.value(s.failure);
}

void hash_symbol(hasher &h, int status, const verify_symbol_t &s) {
    h.value(status);
    h.value(s.scans);
    h.value(s.decoded_scans);
    h.value(s.consistent);
    h.value(s.grade);
    h.value(s.letter);
    hash_params(h, s.mean);
    h.value(s.symbology);
    h.value(s.symbol);
    h.value(s.symbol_length);
    h.value(s.module);
    h.value(s.x_mm);
    hash_dimensions(h, s.dimensions);
    h.value(s.limit_scan);
    h.value(s.defect_scan);
    hash_diagnostics(h, s.diagnostics);
    h.value(s.aperture);
    h.value(s.aperture_recommended);
    h.value(s.notation);
    h.value(s.failure);
}

void hash_image(hasher &h, int status, const verify_image_result_t &r) {
    h.value(status);
    h.value(r.symbol_count);
    h.value(r.calibrated);
    h.value(r.physical);
    h.value(r.note);
    for (int k = 0; k < std::clamp(r.symbol_count, 0, VERIFY_IMAGE_MAX_SYMBOLS); k++) {
        const verify_image_symbol_t &s = r.symbol[k];
        hash_symbol(h, 0, s.grade);
        for (const verify_point_t &c : s.corner) {
            h.value(c.x);
            h.value(c.y);
        }
        for (double v : {s.angle, s.module, s.bar_height, s.aperture, s.sample_step})
            h.value(v);
        h.value(s.line_count);
        for (int j = 0; j < std::clamp(s.line_count, 0, VERIFY_IMAGE_MAX_LINES); j++) {
            const verify_line_t &l = s.line[j];
            for (double v : {l.start.x, l.start.y, l.end.x, l.end.y})
                h.value(v);
            h.value(l.samples);
            h.value(l.height);
            h.value(l.grade);
            h.value(l.letter);
            h.value(l.decoded);
            hash_params(h, l.param);
            h.value(l.failure);
        }
    }
}

// A result filled with a pattern first, so that a field the engine leaves
// unwritten shows in the hash.
template <typename T> void scribble(T &result) { std::memset(&result, 0xA5, sizeof result); }

double uniform(std::mt19937 &random, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
}
bool chance(std::mt19937 &random, double p) { return uniform(random, 0, 1) < p; }

// A print and scan of a symbol at random, mostly mild, sometimes harsh.
bench::print_quality random_quality(std::mt19937 &random) {
    bench::print_quality q;
    q.quiet_left = chance(random, 0.9) ? uniform(random, 10, 15) : uniform(random, 0.5, 15);
    q.quiet_right = chance(random, 0.9) ? uniform(random, 10, 15) : uniform(random, 0.5, 15);
    q.gain = chance(random, 0.7) ? uniform(random, -0.15, 0.15) : uniform(random, -0.4, 0.6);
    q.blur = chance(random, 0.7) ? uniform(random, 0, 0.35) : uniform(random, 0, 0.6);
    q.noise = chance(random, 0.75) ? uniform(random, 0, 0.03) : uniform(random, 0, 0.12);
    q.dark = uniform(random, 0.03, 0.33);
    q.light = uniform(random, 0.55, 0.95);
    q.spots = chance(random, 0.7) ? 0 : (int)uniform(random, 1, 4);
    q.reversed = chance(random, 0.3);
    q.quantised = chance(random, 0.8);
    return q;
}

int random_length(std::mt19937 &random) {
    static const int lengths[] = {300, 700, 1200, 3000, 4096};
    return chance(random, 0.875) ? 2048 : lengths[random() % 5];
}

// The second option set of profile p of a kind, by turns.
struct second_grade {
    verify_options_t options{};
    bool samples = false; // through verify_samples
    unsigned calmin = 0, calmax = 255 * 256;
};

second_grade second_of(size_t p, const bench::symbol_kind *kind, std::mt19937 &random) {
    second_grade g;
    verify_options_t &o = g.options;
    verify_symbology_t right = kind ? kind->symbology : (verify_symbology_t)(random() % VERIFY_SYMBOLOGIES);
    switch (p % 5) {
    case 0: // the right symbology only, as 8-bit samples
        o.symbologies = VERIFY_MASK(right);
        g.samples = true;
        break;
    case 1: // the kind's check characters verified, kept or stripped
        o.check = kind && kind->check != VERIFY_CHECK_NONE ? (p / 5 % 2 ? VERIFY_CHECK_STRIP : kind->check)
                                                           : (int)(random() % 3);
        o.msi_check = kind ? kind->msi_check : (int)(random() % 6);
        break;
    case 2: // the symbol grade's notation: aperture, distance between samples, light
        o.aperture = (int)(p / 5 % 3) * 5;
        o.mm_per_sample = p / 5 % 4 == 0 ? 0 : uniform(random, 0.002, 0.03);
        o.wavelength = p / 5 % 2 ? 660 : VERIFY_WHITE_LIGHT;
        break;
    case 3: // samples through a calibration, the right symbology with its checks
        g.samples = true;
        g.calmin = 2560 + (unsigned)(random() % 2000);
        g.calmax = 60000 - (unsigned)(random() % 5000);
        o.symbologies = VERIFY_MASK(right);
        o.check = kind ? kind->check : VERIFY_CHECK_NONE;
        o.msi_check = kind ? kind->msi_check : 0;
        break;
    default: // two symbologies: the right one and another
        o.symbologies = VERIFY_MASK(right) | VERIFY_MASK((right + 1 + random() % 7) % VERIFY_SYMBOLOGIES);
        break;
    }
    return g;
}

struct scan_corpus {
    part scans, symbols;
    size_t profiles = 0, with_symbol = 0, decoded = 0;
    // The default grades of a symbol's profiles, and after them one of the
    // symbol before.
    std::unique_ptr<verify_scan_t[]> first = std::make_unique<verify_scan_t[]>(profiles_per_symbol + 1);
    std::unique_ptr<verify_scan_t> second = std::make_unique<verify_scan_t>();
    std::unique_ptr<verify_symbol_t> symbol = std::make_unique<verify_symbol_t>();

    scan_corpus(FILE *list) : scans("scan", list), symbols("symbol", list) {}

    // Grades profile p (of a kind, or of none) twice into first[slot] and
    // the second scan.
    void grade(const std::vector<double> &r, size_t p, const bench::symbol_kind *kind, std::mt19937 &random,
               size_t slot) {
        profiles++;
        verify_options_t defaults{};
        verify_scan_t &a = first[slot];
        scribble(a);
        int status = verify_profile(r.data(), r.size(), p % 2 ? nullptr : &defaults, &a);
        add_scan(status, a);
        second_grade g = second_of(p, kind, random);
        scribble(*second);
        if (g.samples) {
            std::vector<uint8_t> s = bench::to_samples(r);
            status = verify_samples(s.data(), s.size(), g.calmin, g.calmax, &g.options, second.get());
        } else {
            status = verify_profile(r.data(), r.size(), &g.options, second.get());
        }
        add_scan(status, *second);
        // Now and then, a calibration whose reflectance falls as the level
        // rises, and the darkest reflectances given as negative zero.
        if (p % 50 == 7) {
            std::vector<uint8_t> s = bench::to_samples(r);
            scribble(*second);
            add_scan(verify_samples(s.data(), s.size(), 60000, 3000, nullptr, second.get()), *second);
        } else if (p % 50 == 23) {
            std::vector<double> signed_zero = r;
            for (double &v : signed_zero)
                v = v <= 0.1 ? -0.0 : v;
            scribble(*second);
            add_scan(verify_profile(signed_zero.data(), signed_zero.size(), nullptr, second.get()), *second);
        }
    }

    void add_scan(int status, const verify_scan_t &s) {
        hasher h;
        hash_scan(h, status, s);
        scans.add(h);
        decoded += status == VERIFY_OK && s.decoded;
    }

    void grade_symbol(const verify_scan_t *from, int count, const verify_options_t *options) {
        scribble(*symbol);
        int status = verify_symbol(from, count, options, symbol.get());
        hasher h;
        hash_symbol(h, status, *symbol);
        symbols.add(h);
    }
};

// Modules at random: runs of one to four modules, not a symbol.
std::string random_modules(std::mt19937 &random) {
    std::string m;
    int runs = 10 + (int)(random() % 110);
    for (int k = 0; k < runs; k++)
        m += std::string(1 + random() % 4, k % 2 ? '0' : '1');
    return m;
}

// A profile without a symbol, of one of several sorts.
std::vector<double> no_symbol(size_t p, std::mt19937 &random,
                              const std::vector<std::vector<std::string>> &patterns) {
    int n = random_length(random);
    std::vector<double> r((size_t)n);
    switch (p % 8) {
    case 0: { // noise around a grey
        std::normal_distribution<double> noise(uniform(random, 0.2, 0.8), uniform(random, 0.01, 0.3));
        for (double &v : r)
            v = noise(random);
        break;
    }
    case 1: // one level
        std::fill(r.begin(), r.end(), chance(random, 0.2) ? 0.0 : uniform(random, 0, 1));
        break;
    case 2: { // one edge
        size_t at = random() % r.size();
        for (size_t i = 0; i < r.size(); i++)
            r[i] = i < at ? 0.1 : 0.9;
        break;
    }
    case 3: { // a wave
        double period = uniform(random, 3, 200);
        for (size_t i = 0; i < r.size(); i++)
            r[i] = 0.5 + 0.4 * std::sin((double)i * 2 * std::numbers::pi / period);
        break;
    }
    case 4: // half of a symbol
    case 5: {
        const auto &kind = patterns[random() % patterns.size()];
        const std::string &m = kind[random() % kind.size()];
        size_t cut = m.size() / 2;
        bench::print_quality q = random_quality(random);
        r = bench::render(p % 2 ? m.substr(0, cut) : m.substr(cut), n, q, random);
        break;
    }
    default: { // bars and spaces at random
        bench::print_quality q = random_quality(random);
        r = bench::render(random_modules(random), n, q, random);
        break;
    }
    }
    return r;
}

// Arguments the engine refuses, and the smallest profiles.
void refused(scan_corpus &c) {
    const double nan_profile[] = {0.5, NAN, 0.5}, inf_profile[] = {0.1, INFINITY, 0.9}, one[] = {0.5},
                 two[] = {0.1, 0.9};
    verify_options_t bad[4] = {};
    bad[0].check = 7;
    bad[1].msi_check = 9;
    bad[2].aperture = -1;
    bad[3].mm_per_sample = NAN;
    verify_scan_t &s = *c.second;
    auto add = [&](int status) { c.add_scan(status, s); };
    scribble(s);
    add(verify_profile(nullptr, 3, nullptr, &s));
    scribble(s);
    add(verify_profile(nan_profile, 3, nullptr, &s));
    scribble(s);
    add(verify_profile(inf_profile, 3, nullptr, &s));
    scribble(s);
    add(verify_profile(one, 0, nullptr, &s));
    scribble(s);
    add(verify_profile(one, 1, nullptr, &s));
    scribble(s);
    add(verify_profile(two, 2, nullptr, &s));
    scribble(s);
    add(verify_samples(nullptr, 5, 0, 65280, nullptr, &s));
    const uint8_t bytes[] = {0, 255, 0, 255, 128};
    scribble(s);
    add(verify_samples(bytes, 5, 30000, 30000, nullptr, &s));
    for (const verify_options_t &o : bad) {
        scribble(s);
        add(verify_profile(two, 2, &o, &s));
    }
    c.grade_symbol(nullptr, 1, nullptr);
    c.grade_symbol(c.second.get(), 0, nullptr);
    c.grade_symbol(c.second.get(), 1, &bad[0]);
}

bool run_scans(scan_corpus &c, std::string &error) {
    std::mt19937 random(28);
    std::vector<std::vector<std::string>> patterns;
    for (const bench::symbol_kind &kind : bench::symbol_kinds()) {
        std::vector<std::string> data;
        for (int k = 0; k < symbols_per_kind; k++)
            data.push_back(kind.data(random));
        patterns.push_back(bench::zint_patterns(kind, data, error));
        if (patterns.back().empty())
            return false;
    }
    for (size_t k = 0; k < patterns.size(); k++) {
        const bench::symbol_kind &kind = bench::symbol_kinds()[k];
        for (const std::string &modules : patterns[k]) {
            for (size_t p = 0; p < profiles_per_symbol; p++) {
                bench::print_quality q = random_quality(random);
                std::string m = modules;
                if (chance(random, 0.03)) // a piece of the symbol
                    m = m.substr(random() % (m.size() / 4), m.size() / 2);
                std::vector<double> r = bench::render(m, random_length(random), q, random);
                c.grade(r, p, &kind, random, p);
                c.with_symbol++;
            }
            // The symbol over groups of its scans, under several options.
            for (int g = 0; g < profiles_per_symbol / scans_per_symbol_grade; g++) {
                verify_options_t o = second_of((size_t)g, &kind, random).options;
                c.grade_symbol(&c.first[(size_t)(g * scans_per_symbol_grade)], scans_per_symbol_grade, &o);
            }
            c.grade_symbol(c.first.get(), profiles_per_symbol, nullptr);
            // A scan of this symbol with one of the symbol before.
            c.grade_symbol(&c.first[profiles_per_symbol - 1], 2, nullptr);
            std::memcpy(&c.first[profiles_per_symbol], &c.first[0], sizeof(verify_scan_t));
        }
    }
    for (size_t p = 0; p < profiles_without_symbol; p++)
        c.grade(no_symbol(p, random, patterns), p, nullptr, random, p % profiles_per_symbol);
    // Scans of different symbols and of none together.
    c.grade_symbol(c.first.get(), profiles_per_symbol, nullptr);
    refused(c);
    return true;
}

// ---- Images --------------------------------------------------------------

struct placed {
    std::string modules;
    double cx, cy; // centre in pixels
    double angle;  // of the scan direction, radians
    double module; // pixels per module
    double height; // of the bars, pixels
};

struct grey_image {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// Symbols drawn dark on light with 3 x 3 samples a pixel, rows of dots
// like text where asked, a Gaussian blur of `blur` pixels and noise.
grey_image draw(int width, int height, const std::vector<placed> &symbols, bool text, double blur,
                double noise, std::mt19937 &random) {
    constexpr double dark = 0.1, light = 0.9;
    std::vector<double> l((size_t)width * (size_t)height, light);
    std::vector<std::pair<double, double>> turns;
    for (const placed &s : symbols)
        turns.push_back({std::cos(s.angle), std::sin(s.angle)});
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            int hits = 0;
            for (int sy = 0; sy < 3; sy++)
                for (int sx = 0; sx < 3; sx++) {
                    double px = x - 1.0 / 3 + sx / 3.0, py = y - 1.0 / 3 + sy / 3.0;
                    for (size_t j = 0; j < symbols.size(); j++) {
                        const placed &s = symbols[j];
                        auto [c, sn] = turns[j];
                        double dx = px - s.cx, dy = py - s.cy;
                        double u = dx * c + dy * sn, v = -dx * sn + dy * c;
                        double length = (double)s.modules.size() * s.module;
                        if (std::fabs(v) > s.height / 2 || u < -length / 2 || u >= length / 2)
                            continue;
                        size_t k = (size_t)((u + length / 2) / s.module);
                        hits += k < s.modules.size() && s.modules[k] == '1';
                    }
                }
            l[(size_t)y * (size_t)width + (size_t)x] = light + (dark - light) * hits / 9.0;
        }
    if (text)
        for (int line = 0; line < 4; line++)
            for (int x = 10; x + 3 < width / 2; x += 7)
                for (int d = 0; d < 9; d++) {
                    int y = 12 + line * 14 + d / 3;
                    if (y < height)
                        l[(size_t)y * (size_t)width + (size_t)(x + d % 3)] = dark;
                }
    for (int y = 0; y < height; y++)
        bench::blur(&l[(size_t)y * (size_t)width], width, 1, blur);
    for (int x = 0; x < width; x++)
        bench::blur(&l[(size_t)x], height, width, blur);
    grey_image out{width, height, std::vector<uint8_t>(l.size())};
    std::normal_distribution<double> n(0, noise > 0 ? noise : 1);
    for (size_t i = 0; i < l.size(); i++)
        out.pixels[i] = (uint8_t)std::lround(std::clamp(l[i] + (noise > 0 ? n(random) : 0), 0.0, 1.0) * 255);
    return out;
}

// The kinds drawn in images.
const char *const image_kinds[] = {"EAN13",   "Code128", "GS1_128", "Code39",   "ITF14",      "DataBar",
                                   "Codabar", "UPCE",    "Code93",  "MSIMod10", "EAN13AddOn", "UPCA"};

// Grades an image under its options, then samples its lines again.
// Images graded, symbols found in them, symbols decoded.
struct image_counts {
    int images = 0, found = 0, decoded = 0;
};

void grade_image(part &out, image_counts &counts, const grey_image &g, double dpi,
                 const verify_image_options_t &o, int layout, verify_image_result_t &result) {
    // The pixels as the layout asks: grey, 16-bit, a channel of RGB, bottom-up rows.
    std::vector<uint8_t> bytes;
    verify_image_t view{g.pixels.data(), g.width, g.height, 0, 0, VERIFY_PIXEL_GREY8, dpi};
    if (layout == 1) {
        std::vector<uint16_t> wide(g.pixels.size());
        for (size_t i = 0; i < wide.size(); i++)
            wide[i] = (uint16_t)(g.pixels[i] * 257 + (i % 7));
        bytes.resize(wide.size() * 2);
        std::memcpy(bytes.data(), wide.data(), bytes.size());
        view.pixels = bytes.data();
        view.format = VERIFY_PIXEL_GREY16;
    } else if (layout == 2) {
        bytes.resize(g.pixels.size() * 3);
        for (size_t i = 0; i < g.pixels.size(); i++) {
            bytes[3 * i] = g.pixels[i];
            bytes[3 * i + 1] = (uint8_t)(255 - g.pixels[i]);
            bytes[3 * i + 2] = 0;
        }
        view.pixels = bytes.data();
        view.pixel_stride = 3;
    } else if (layout == 3) {
        std::vector<uint8_t> flipped(g.pixels.size());
        for (int y = 0; y < g.height; y++)
            std::memcpy(&flipped[(size_t)(g.height - 1 - y) * (size_t)g.width],
                        &g.pixels[(size_t)y * (size_t)g.width], (size_t)g.width);
        bytes = std::move(flipped);
        view.pixels = bytes.data() + (size_t)(g.height - 1) * (size_t)g.width;
        view.row_stride = -(ptrdiff_t)g.width;
    }
    scribble(result);
    int status = verify_image(&view, &o, &result);
    counts.images++;
    for (int k = 0; status == VERIFY_OK && k < result.symbol_count; k++) {
        counts.found++;
        counts.decoded += result.symbol[k].grade.decoded_scans > 0;
    }
    hasher h;
    hash_image(h, status, result);
    out.add(h);
    // The first and last line of each symbol sampled again.
    for (int k = 0; status == VERIFY_OK && k < result.symbol_count; k++) {
        const verify_image_symbol_t &s = result.symbol[k];
        for (int j : {0, s.line_count - 1}) {
            if (j < 0)
                continue;
            const verify_line_t &l = s.line[j];
            std::vector<double> r((size_t)std::max(l.samples, 2));
            hasher lh;
            lh.value(verify_image_line(&view, &o, l.start, l.end, s.aperture, r.data(), r.size()));
            lh.bytes(r.data(), r.size() * sizeof(double));
            out.add(lh);
        }
    }
}

bool run_images(part &out, image_counts &counts, std::string &error) {
    std::mt19937 random(2028);
    // Four symbols of each kind drawn in images.
    std::vector<std::vector<std::string>> patterns;
    for (const char *name : image_kinds) {
        const bench::symbol_kind &kind = *bench::find_kind(name);
        std::vector<std::string> data;
        for (int k = 0; k < 4; k++)
            data.push_back(kind.data(random));
        patterns.push_back(bench::zint_patterns(kind, data, error));
        if (patterns.back().empty())
            return false;
    }
    auto result = std::make_unique<verify_image_result_t>();
    for (int i = 0; i < images; i++) {
        verify_image_options_t o{};
        switch (i % 7) {
        case 1: o.scan_lines = 5; break;
        case 2: o.transfer = VERIFY_TRANSFER_SRGB; break;
        case 3:
            o.transfer = VERIFY_TRANSFER_GAMMA;
            o.gamma = 0.45455;
            break;
        case 4:
            o.calibrated = 1;
            o.calibration = {{0.08, 0.92}, {0.04, 0.86}};
            break;
        case 5: o.grade.symbologies = VERIFY_MASK(VERIFY_CODE128) | VERIFY_MASK(VERIFY_EAN_UPC); break;
        case 6:
            o.grade.aperture = 10;
            o.grade.wavelength = 660;
            break;
        default: break;
        }
        double dpi = i % 3 == 0 ? 0 : i % 3 == 1 ? 300 : 600;
        double blur = uniform(random, 0, 1.2), noise = uniform(random, 0, 0.03);
        std::vector<placed> symbols;
        int width, height;
        bool text = false;
        if (i < 44) { // one symbol
            const std::string &m = patterns[(size_t)i % patterns.size()][random() % 4];
            double module = uniform(random, 1.5, 4.5);
            double angle = i % 4 == 0   ? 0
                           : i % 4 == 1 ? std::numbers::pi / 2 * (random() % 4)
                                        : uniform(random, 0, 2 * std::numbers::pi);
            double length = ((double)m.size() + 24) * module, bars = uniform(random, 0.15, 0.5) * length;
            double diagonal = std::hypot(length, bars);
            width = std::min(1200, (int)diagonal + 40);
            height = std::min(1200, angle == 0 ? (int)bars + 60 : (int)diagonal + 40);
            symbols.push_back({m, width / 2.0, height / 2.0, angle, module, bars});
        } else if (i < 50) { // a label: two symbols and text
            width = 1200;
            height = 800;
            text = true;
            const std::string &a = patterns[(size_t)i % 3][random() % 4];
            const std::string &b = patterns[3 + (size_t)i % 5][random() % 4];
            double angle = i % 2 ? 0 : uniform(random, -0.3, 0.3);
            symbols.push_back({a, 380, 560, angle, 3, 150});
            symbols.push_back({b, 850, 250, angle + (i % 3 ? 0 : std::numbers::pi / 2), 2.5, 120});
        } else { // no symbol: blank, text, noise, a single bar, tiny images
            width = i == 55 ? 1 : 300 + 40 * (i - 50);
            height = i == 55 ? 1 : 200;
            text = i % 2 == 0;
            if (i == 53)
                symbols.push_back({"1", 150, 100, 0.3, 20, 100});
            noise = i == 52 ? 0.2 : noise;
        }
        grey_image g = draw(width, height, symbols, text, blur, noise, random);
        grade_image(out, counts, g, dpi, o, i % 4, *result);
    }
    // A calibration card: a dark and a light patch.
    grey_image card{200, 100, std::vector<uint8_t>(200 * 100)};
    for (size_t i = 0; i < card.pixels.size(); i++)
        card.pixels[i] = i % 200 < 100 ? (uint8_t)(30 + i % 3) : (uint8_t)(220 - i % 5);
    verify_image_t view{card.pixels.data(), 200, 100, 0, 0, VERIFY_PIXEL_GREY8, 0};
    for (int transfer : {VERIFY_TRANSFER_LINEAR, VERIFY_TRANSFER_SRGB}) {
        verify_image_options_t o{};
        o.transfer = transfer;
        verify_calibration_t c;
        hasher h;
        h.value(verify_image_calibrate(&view, &o, 0.05, 0.9, &c));
        h.value(c.light);
        h.value(c.reflectance);
        out.add(h);
    }
    // Refused views.
    verify_image_t bad = view;
    bad.width = 0;
    grade_image(out, counts, {}, 0, {}, 0, *result);
    scribble(*result);
    hasher h;
    h.value(verify_image(&bad, nullptr, result.get()));
    hash_image(h, 0, *result);
    out.add(h);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    std::string which, list_path;
    for (int k = 1; k < argc; k++) {
        std::string a = argv[k];
        if (a.rfind("--part=", 0) == 0 && (a.substr(7) == "scans" || a.substr(7) == "images"))
            which = a.substr(7);
        else if (a.rfind("--list=", 0) == 0)
            list_path = a.substr(7);
        else {
            std::fprintf(stderr, "usage: result_hash [--part=scans|images] [--list=FILE]\n");
            return 2;
        }
    }
    FILE *list = nullptr;
    if (!list_path.empty() && !(list = std::fopen(list_path.c_str(), "w"))) {
        std::perror(list_path.c_str());
        return 1;
    }
    std::string error;
    scan_corpus scans(list);
    part image_part("image", list);
    image_counts counts;
    if (which != "images" && !run_scans(scans, error)) {
        std::fprintf(stderr, "result_hash: %s\n", error.c_str());
        return 1;
    }
    if (which != "scans" && !run_images(image_part, counts, error)) {
        std::fprintf(stderr, "result_hash: %s\n", error.c_str());
        return 1;
    }
    if (list && std::fclose(list) != 0) {
        std::perror(list_path.c_str());
        return 1;
    }
    std::printf("engine %s, %s\n", verify_version(), bench::zint_version().c_str());
    std::printf("profiles %zu (%zu of symbols, %zu without), scans graded %zu (%zu decoded)\n",
                scans.profiles, scans.with_symbol, scans.profiles - scans.with_symbol, scans.scans.count(),
                scans.decoded);
    std::printf("images %d, symbols found %d (%d decoded)\n", counts.images, counts.found, counts.decoded);
    hasher all;
    for (const part *p : {&scans.scans, &scans.symbols, &image_part}) {
        std::printf("%-7s %016" PRIx64 "  (%zu results)\n", p->name(), p->digest(), p->count());
        all.value(p->digest());
    }
    std::printf("all     %016" PRIx64 "\n", all.digest());
    return 0;
}
