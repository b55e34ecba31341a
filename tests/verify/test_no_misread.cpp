// No wrong readings: zint's module patterns of every symbology degraded at
// random (blur, noise, bar gain or loss, spots and contrast), 10,000
// profiles per symbology, auto-detection on. Every profile the engine
// decodes must carry the data of the clean symbol, at any decodability,
// except where the symbol as degraded holds other data that nothing in the
// profile can tell from the printed one:
//  - MSI read without check digits, a digit replaced: its bits are
//    independent, so one bar or space a module off (a spot beside it) makes
//    another digit;
//  - the digits of a two-digit add-on, the main symbol right: its only check
//    is its parity pattern, one value in four;
//  - a symbol without a check of its own (Interleaved 2 of 5, Codabar, MSI,
//    Code 39 without check characters) read at under a third of the true X:
//    noise on each sample cuts one bar or space into elements a few samples
//    wide, among which a whole symbol with its quiet zones can stand.
// Those are counted, and must stay rare. The sanitizer build grades fewer
// profiles, as its other heavy tests do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>

#include "peer_harness.h"
#include "peers.h"
#include "support.h"

using namespace verifytest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int profiles_per_symbology = 400;
#else
constexpr int profiles_per_symbology = 10000;
#endif
constexpr int symbols_per_symbology = 40;
constexpr int samples = 2048;
constexpr int quiet_modules = 12;

// A profile of the modules at random: bars widened by a gain (negative:
// narrowed), area-sampled, then spots, the blur of an aperture and noise.
std::vector<double> degraded(const std::string &modules, std::mt19937 &random) {
    std::uniform_real_distribution<double> u(0, 1);
    double total = modules.size() + 2 * quiet_modules;
    double x = samples / total;
    double gain = (u(random) * 1.0 - 0.4) * x; // -0.4 to 0.6 X
    double blur = u(random) * 0.7 * x;         // 0 to 0.7 X
    double noise = u(random) * 0.15;           // reflectance
    double dark = 0.03 + u(random) * 0.3, light = 0.55 + u(random) * 0.4;
    // The bars as intervals in samples.
    std::vector<std::pair<double, double>> bars;
    for (size_t k = 0; k < modules.size(); k++) {
        if (modules[k] != '1' || (k > 0 && modules[k - 1] == '1'))
            continue;
        size_t end = k;
        while (end < modules.size() && modules[end] == '1')
            end++;
        bars.push_back({(quiet_modules + k) * x - gain / 2, (quiet_modules + end) * x + gain / 2});
    }
    std::vector<double> r(samples);
    size_t b = 0;
    for (int i = 0; i < samples; i++) {
        double lo = i, hi = i + 1, dark_part = 0;
        while (b < bars.size() && bars[b].second <= lo)
            b++;
        for (size_t k = b; k < bars.size() && bars[k].first < hi; k++)
            dark_part += std::max(0.0, std::min(hi, bars[k].second) - std::max(lo, bars[k].first));
        r[(size_t)i] = light + (dark - light) * std::min(1.0, dark_part);
    }
    int spots = (int)(u(random) * 4);
    for (int s = 0; s < spots; s++) {
        int at = (int)(u(random) * samples), width = 1 + (int)(u(random) * 1.5 * x);
        double shift = (u(random) < 0.5 ? -1 : 1) * (0.2 + u(random) * 0.4);
        for (int i = at; i < std::min(samples, at + width); i++)
            r[(size_t)i] += shift;
    }
    if (blur > 0.3) {
        int reach = (int)std::ceil(3 * blur);
        std::vector<double> kernel((size_t)(2 * reach + 1));
        double sum = 0;
        for (int k = -reach; k <= reach; k++)
            sum += kernel[(size_t)(k + reach)] = std::exp(-0.5 * k * k / (blur * blur));
        std::vector<double> out(r.size());
        for (int i = 0; i < samples; i++) {
            double v = 0;
            for (int k = -reach; k <= reach; k++)
                v += kernel[(size_t)(k + reach)] * r[(size_t)std::clamp(i + k, 0, samples - 1)];
            out[(size_t)i] = v / sum;
        }
        r = out;
    }
    std::normal_distribution<double> n(0, noise > 0 ? noise : 1);
    for (double &v : r)
        v = std::round(std::clamp(v + (noise > 0 ? n(random) : 0), 0.0, 1.0) * 255) / 255;
    return r;
}

// The residue of the file's comment that excuses a wrong reading `read` of a
// symbol whose clean reading is `truth` and whose X is `x`; nullptr when
// nothing does.
const char *residue(const std::string &read, const std::string &truth, const verify_scan_t &scan, double x) {
    bool same_length = read.size() == truth.size();
    if (same_length && read.compare(0, 3, "]M0") == 0 && truth.compare(0, 3, "]M0") == 0)
        return "MSI digit";
    constexpr size_t main_digits = 3 + 13, addon2 = main_digits + 2;
    if (same_length && truth.size() == addon2 && truth.compare(0, 3, "]E3") == 0 &&
        read.compare(0, main_digits, truth, 0, main_digits) == 0)
        return "add-on digits";
    bool unchecked = false;
    for (const char *id : {"]I0", "]F0", "]M0", "]A0"})
        unchecked = unchecked || read.compare(0, 3, id) == 0;
    if (unchecked && scan.module < x / 3)
        return "noise";
    return nullptr;
}

class VerifyNoMisread : public testing::TestWithParam<const char *> {};

TEST_P(VerifyNoMisread, ReadingsCarryTheRightData) {
    REQUIRE_PEERS("zint");
    const peer_case *row = nullptr;
    for (const peer_case &c : peer_cases())
        if (std::string(c.name) == GetParam())
            row = &c;
    ASSERT_NE(row, nullptr);
    std::mt19937 random(20241213);
    std::vector<std::string> data;
    for (int k = 0; k < symbols_per_symbology; k++)
        data.push_back(row->random_data(random));
    std::vector<std::string> patterns = zint_modules(row->zint, data);
    ASSERT_EQ(patterns.size(), data.size());

    auto scan = std::make_unique<verify_scan_t>();
    int decoded = 0, marginal = 0, excused = 0;
    std::map<std::string, int> residues;
    for (size_t s = 0; s < patterns.size(); s++) {
        // The clean symbol's reading is the truth (the peer cross-check
        // holds it to the peers' readings).
        const std::string &m = patterns[s];
        double x = samples / (m.size() + 2.0 * quiet_modules);
        std::vector<double> clean(samples);
        for (int i = 0; i < samples; i++) {
            long k = (long)std::floor((i + 0.5) / x) - quiet_modules;
            clean[(size_t)i] = k >= 0 && k < (long)m.size() && m[(size_t)k] == '1' ? 0.05 : 0.9;
        }
        ASSERT_EQ(verify_profile(clean.data(), clean.size(), &row->options, scan.get()), VERIFY_OK);
        ASSERT_TRUE(scan->decoded) << data[s] << ": " << scan->failure;
        std::string truth(scan->symbol, (size_t)scan->symbol_length);
        for (int p = 0; p < profiles_per_symbology / symbols_per_symbology; p++) {
            std::vector<double> r = degraded(m, random);
            ASSERT_EQ(verify_profile(r.data(), r.size(), &row->options, scan.get()), VERIFY_OK);
            if (!scan->decoded)
                continue;
            decoded++;
            std::string read(scan->symbol, (size_t)scan->symbol_length);
            double v = scan->param[VERIFY_P_DECODABILITY].value;
            marginal += v < 0.20;
            if (read == truth)
                continue;
            const char *why = v < 0.20 ? nullptr : residue(read, truth, *scan, x);
            if (why) {
                residues[why]++;
                excused++;
                continue;
            }
            ADD_FAILURE() << "symbol " << s + 1 << " \"" << data[s] << "\", profile " << p << ": read "
                          << read << " with decodability " << v << " and X " << scan->module
                          << " (the symbol's " << x << "), truth " << truth;
        }
    }
    std::string counts;
    for (const auto &[why, count] : residues)
        counts += ", " + std::to_string(count) + " " + why;
    std::printf("%s: %d profiles, %d decoded, %d of them below 0.20, %d wrong but excused%s\n", GetParam(),
                profiles_per_symbology, decoded, marginal, excused, counts.c_str());
    // The degradations must leave readings to test on (a few profiles in a
    // hundred decode), and the excused readings stay rare: those in noise
    // rarest, as other symbols' pieces.
    EXPECT_GT(decoded, profiles_per_symbology / 40);
    EXPECT_LE(excused, decoded * 3 / 100 + 1);
    EXPECT_LE(residues["noise"], decoded / 200 + 1);
}

INSTANTIATE_TEST_SUITE_P(Symbologies, VerifyNoMisread,
                         testing::Values("Code39", "ITF", "Codabar", "MSI", "DataBar", "EAN13", "EAN8",
                                         "UPCE", "EAN13AddOn", "Code128", "Code93"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });

} // namespace
