// Grading against decoding: the engine's full grade of a profile against
// zxing-cpp's and ZBar's decode of the same 8-bit row, side by side in one
// run. For each symbology, 50 of zint's symbols (random data from a fixed
// seed) with 12-module quiet zones are spread over 2048 samples, blurred by
// 0.2 X and given a little noise. Each profile is graded by verify_samples
// with every symbology enabled and with its own one only, decoded by
// zxing-cpp's ReadBarcode as a 2048 x 1 image (linear formats, TryHarder
// off, one line enough, the fastest binarizer that reads as many; options
// and image views made once, outside the timed calls) and by ZBar's
// scanner and decoders on the same row (linear symbologies; its image
// scanner reads nothing from an image under three rows high). The calls
// take turns, profile by profile, in an order that rotates, so that no
// decoder always finds the caches as another left them; the engine's two
// gradings never follow each other on one profile, where the second would
// find the processor's branch history made by the first on the same
// samples. Run it pinned to one core (bench/run.sh does: taskset).
//
// Usage: bench_peers [--repeat=N] [--section=FILE]
//   --repeat   calls of each decoder on each profile (default 61)
//   --section  writes the markdown table to FILE (bench/run.sh puts it
//              into bench/results.md)
#include <sched.h>

// zbar.h comes before zxing-cpp, whose names its C++ wrappers would meet.
#include <zbar.h>

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"
#include "kestrel/verify.h"
#include "support.h"

namespace {

constexpr int samples = 2048;
constexpr int symbols_per_symbology = 50;
constexpr double ratio_target = 1.0;

// The rows of the table: a kind of symbol each.
const char *const symbologies[] = {"Code39", "ITF",  "ITF14",   "Codabar", "MSI",    "EAN13",  "EAN8",
                                   "UPCA",   "UPCE", "Code128", "GS1_128", "Code93", "DataBar"};
// Where zxing-cpp is slower than elsewhere: no target.
bool without_target(const std::string &name) { return name == "Code128" || name == "GS1_128"; }

enum decoder_id { engine_all, engine_one, zxing, zbar_id, decoders };
const char *const decoder_names[decoders] = {"engine, all symbologies", "engine, its symbology only",
                                             "zxing-cpp", "ZBar"};

struct profile {
    const char *symbology;
    verify_symbology_t engine_symbology;
    std::vector<uint8_t> row;
    std::unique_ptr<ZXing::ImageView> zxing_view;
    std::array<std::vector<double>, decoders> times;
    std::array<bool, decoders> read{};
};

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

std::string load_average() {
    FILE *f = std::fopen("/proc/loadavg", "r");
    char text[64] = {};
    if (f) {
        if (!std::fgets(text, sizeof text, f))
            text[0] = 0;
        std::fclose(f);
    }
    std::string s = text;
    // The three averages only.
    size_t end = 0;
    for (int k = 0; k < 3 && end != std::string::npos; k++)
        end = s.find(' ', end + (k ? 1 : 0));
    return s.substr(0, end);
}

int allowed_cpus() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

std::string us(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", s * 1e6);
    return text;
}

class peers {
public:
    peers() {
        hints_.setFormats(ZXing::BarcodeFormat::LinearCodes);
        hints_.setTryHarder(false);
        hints_.setTryRotate(false);
        hints_.setTryDownscale(false);
        hints_.setMinLineCount(1);
        // Linear symbologies only.
        decoder_ = zbar::zbar_decoder_create();
        zbar::zbar_decoder_set_config(decoder_, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
        for (zbar::zbar_symbol_type_t s :
             {zbar::ZBAR_EAN8, zbar::ZBAR_UPCE, zbar::ZBAR_UPCA, zbar::ZBAR_EAN13, zbar::ZBAR_I25,
              zbar::ZBAR_DATABAR, zbar::ZBAR_CODABAR, zbar::ZBAR_CODE39, zbar::ZBAR_CODE93,
              zbar::ZBAR_CODE128})
            zbar::zbar_decoder_set_config(decoder_, s, zbar::ZBAR_CFG_ENABLE, 1);
        scanner_ = zbar::zbar_scanner_create(decoder_);
    }
    ~peers() {
        zbar::zbar_scanner_destroy(scanner_);
        zbar::zbar_decoder_destroy(decoder_);
    }
    peers(const peers &) = delete;
    peers &operator=(const peers &) = delete;

    ZXing::DecodeHints &hints() { return hints_; }

    // One call of a decoder on a profile: whether it read a symbol.
    bool call(decoder_id d, profile &p, verify_scan_t &scan) {
        switch (d) {
        case engine_all:
            return verify_samples(p.row.data(), p.row.size(), 0, 255 * 256, &all_, &scan) == VERIFY_OK &&
                   scan.decoded;
        case engine_one: {
            verify_options_t one{};
            one.symbologies = VERIFY_MASK(p.engine_symbology);
            return verify_samples(p.row.data(), p.row.size(), 0, 255 * 256, &one, &scan) == VERIFY_OK &&
                   scan.decoded;
        }
        case zxing: return ZXing::ReadBarcode(*p.zxing_view, hints_).isValid();
        default: return zbar_row(p.row);
        }
    }

private:
    // A row through ZBar's scanner as its image scanner feeds one: a new
    // scan, each sample, two flushes at the end; whether a decoder read a
    // symbol on the way.
    bool zbar_row(const std::vector<uint8_t> &row) {
        bool read = zbar::zbar_scanner_new_scan(scanner_) > zbar::ZBAR_PARTIAL;
        for (uint8_t y : row)
            read |= zbar::zbar_scan_y(scanner_, y) > zbar::ZBAR_PARTIAL;
        for (int k = 0; k < 2; k++)
            read |= zbar::zbar_scanner_flush(scanner_) > zbar::ZBAR_PARTIAL;
        return read;
    }

    verify_options_t all_{};
    ZXing::DecodeHints hints_;
    zbar::zbar_decoder_t *decoder_;
    zbar::zbar_scanner_t *scanner_;
};

// The binarizer of zxing-cpp that reads the most profiles, the fastest of
// those that read as many; its name.
const char *choose_binarizer(peers &p, std::vector<profile> &profiles, verify_scan_t &scan) {
    struct option {
        ZXing::Binarizer binarizer;
        const char *name;
    };
    const option options[] = {{ZXing::Binarizer::BoolCast, "BoolCast"},
                              {ZXing::Binarizer::FixedThreshold, "FixedThreshold"},
                              {ZXing::Binarizer::GlobalHistogram, "GlobalHistogram"},
                              {ZXing::Binarizer::LocalAverage, "LocalAverage"}};
    // Each one's reads, and its fastest of five passes over the profiles,
    // the passes of all of them taking turns.
    constexpr int count = sizeof options / sizeof options[0];
    int reads[count] = {};
    double fastest[count];
    for (int pass = 0; pass < 5; pass++)
        for (int k = 0; k < count; k++) {
            p.hints().setBinarizer(options[k].binarizer);
            int read = 0;
            double t0 = bench::now_s();
            for (profile &pr : profiles)
                read += p.call(zxing, pr, scan);
            double t = bench::now_s() - t0;
            reads[k] = read;
            fastest[k] = pass == 0 ? t : std::min(fastest[k], t);
        }
    const option *best = &options[0];
    for (int k = 1; k < count; k++) {
        int b = (int)(best - options);
        if (reads[k] > reads[b] || (reads[k] == reads[b] && fastest[k] < fastest[b]))
            best = &options[k];
    }
    p.hints().setBinarizer(best->binarizer);
    return best->name;
}

} // namespace

int main(int argc, char **argv) {
    int repeat = 61;
    std::string section_path;
    for (int k = 1; k < argc; k++) {
        std::string a = argv[k];
        if (a.rfind("--repeat=", 0) == 0 && std::atoi(a.c_str() + 9) > 0)
            repeat = std::atoi(a.c_str() + 9);
        else if (a.rfind("--section=", 0) == 0)
            section_path = a.substr(10);
        else {
            std::fprintf(stderr, "usage: bench_peers [--repeat=N] [--section=FILE]\n");
            return 2;
        }
    }

    // The profiles: every symbology's symbols in turn.
    std::mt19937 random(2048);
    std::vector<profile> profiles;
    for (const char *name : symbologies) {
        const bench::symbol_kind &kind = *bench::find_kind(name);
        std::vector<std::string> data;
        for (int k = 0; k < symbols_per_symbology; k++)
            data.push_back(kind.data(random));
        std::string error;
        std::vector<std::string> patterns = bench::zint_patterns(kind, data, error);
        if (patterns.empty()) {
            std::fprintf(stderr, "bench_peers: %s\n", error.c_str());
            return 1;
        }
        bench::print_quality q;
        q.blur = 0.2;
        q.noise = 0.004; // a grey level: ZBar reads few rows with more
        for (const std::string &m : patterns) {
            profile p;
            p.symbology = name;
            p.engine_symbology = kind.symbology;
            p.row = bench::to_samples(bench::render(m, samples, q, random));
            profiles.push_back(std::move(p));
        }
    }
    for (profile &p : profiles)
        p.zxing_view = std::make_unique<ZXing::ImageView>(p.row.data(), samples, 1, ZXing::ImageFormat::Lum);

    peers decoders_of;
    auto scan = std::make_unique<verify_scan_t>();
    std::string load_before = load_average();
    const char *binarizer = choose_binarizer(decoders_of, profiles, *scan);

    // Interleaved: each profile by every decoder in turn, the order
    // rotating with the profile and the round, a peer between the
    // engine's two gradings.
    const decoder_id order[decoders] = {engine_all, zxing, engine_one, zbar_id};
    for (int round = 0; round < repeat; round++)
        for (size_t k = 0; k < profiles.size(); k++) {
            profile &p = profiles[k];
            for (int j = 0; j < decoders; j++) {
                decoder_id d = order[(j + k + (size_t)round) % decoders];
                double t0 = bench::now_s();
                bool read = decoders_of.call(d, p, *scan);
                double t = bench::now_s() - t0;
                p.times[d].push_back(t);
                p.read[d] = read;
            }
        }
    std::string load_after = load_average();

    std::string table;
    auto line = [&](const std::string &s) { table += s + "\n"; };
    line("| Symbology | Engine, all (median / min, us) | Engine, its own only | zxing-cpp | ZBar | Ratio all "
         "/ "
         "zxing-cpp | Ratio own / zxing-cpp | Reads: engine all / own, zxing-cpp, ZBar | Target | Verdict |");
    line("|---|---|---|---|---|---|---|---|---|---|");
    int missed = 0;
    for (const char *name : symbologies) {
        std::array<std::vector<double>, decoders> medians, all;
        std::array<int, decoders> reads{};
        for (const profile &p : profiles) {
            if (std::strcmp(p.symbology, name) != 0)
                continue;
            for (int d = 0; d < decoders; d++) {
                medians[d].push_back(median(p.times[d]));
                all[d].insert(all[d].end(), p.times[d].begin(), p.times[d].end());
                reads[d] += p.read[d];
            }
        }
        double m[decoders], lowest[decoders];
        for (int d = 0; d < decoders; d++) {
            m[d] = median(medians[d]);
            lowest[d] = *std::min_element(all[d].begin(), all[d].end());
        }
        bool comparable = reads[zxing] > 0;
        double ratio_all = m[engine_all] / m[zxing], ratio_one = m[engine_one] / m[zxing];
        std::string target = "-", verdict = "report";
        if (comparable && !without_target(name)) {
            target = "<= 1, reads >= zxing-cpp's";
            bool met = ratio_all <= ratio_target && reads[engine_all] >= reads[zxing];
            verdict = met ? "met" : "**missed**";
            missed += !met;
        }
        char ratios[64];
        std::snprintf(ratios, sizeof ratios, "%.2f | %.2f", ratio_all, ratio_one);
        line(std::string("| ") + name + " | " + us(m[engine_all]) + " / " + us(lowest[engine_all]) + " | " +
             us(m[engine_one]) + " / " + us(lowest[engine_one]) + " | " + us(m[zxing]) + " / " +
             us(lowest[zxing]) + " | " + us(m[zbar_id]) + " / " + us(lowest[zbar_id]) + " | " +
             (comparable ? std::string(ratios) : "- | -") + " | " + std::to_string(reads[engine_all]) +
             " / " + std::to_string(reads[engine_one]) + ", " + std::to_string(reads[zxing]) + ", " +
             std::to_string(reads[zbar_id]) + " | " + target + " | " + verdict + " |");
    }
    std::string facts = "zxing-cpp's binarizer: " + std::string(binarizer) + "; " + std::to_string(repeat) +
                        " calls of each decoder on each of " + std::to_string(profiles.size()) +
                        " profiles; processors allowed: " + std::to_string(allowed_cpus()) +
                        "; load average before " + load_before + ", after " + load_after + ".";
    std::printf("%s\n%s", facts.c_str(), table.c_str());
    if (!section_path.empty()) {
        FILE *out = std::fopen(section_path.c_str(), "w");
        if (!out || std::fprintf(out, "%s\n\n%s", facts.c_str(), table.c_str()) < 0 ||
            std::fclose(out) != 0) {
            std::perror(section_path.c_str());
            return 1;
        }
    }
    std::printf("%d symbologies missed their target\n", missed);
    return 0;
}
