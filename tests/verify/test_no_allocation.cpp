// Grading a profile allocates nothing once a thread's room has grown to
// its profiles: zint's symbols of every symbology, sharp and blurred with
// noise, and profiles that hold no symbol, graded as reflectances and as
// 8-bit samples, with the row's options and with every symbology tried. The
// program's operator new counts the allocations of the third pass over
// them, after two passes have grown the room.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "peer_harness.h"
#include "peers.h"

namespace {
bool counting = false;
long allocations = 0;
} // namespace

// Replacements of the plain forms; GCC takes free() after the operator
// new it knows for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t size) {
    if (counting)
        allocations++;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace verifytest;

namespace {

constexpr int samples = 2048;
constexpr int quiet_modules = 12;
constexpr int symbols_per_row = 8;

// A symbol's modules over the profile, each sample the mean of the modules
// it covers in eighths, then blurred over `blur` samples on either side
// and given noise of `noise` reflectance.
std::vector<double> profile_of(const std::string &modules, int blur, double noise, std::mt19937 &random) {
    double x = samples / (modules.size() + 2.0 * quiet_modules);
    std::vector<double> sharp(samples);
    for (int i = 0; i < samples; i++) {
        double sum = 0;
        for (int e = 0; e < 8; e++) {
            long k = (long)std::floor((i + (e + 0.5) / 8) / x) - quiet_modules;
            sum += k >= 0 && k < (long)modules.size() && modules[(size_t)k] == '1' ? 0.05 : 0.9;
        }
        sharp[(size_t)i] = sum / 8;
    }
    std::normal_distribution<double> n(0, noise);
    std::vector<double> r(samples);
    for (int i = 0; i < samples; i++) {
        double sum = 0;
        int count = 0;
        for (int j = std::max(0, i - blur); j <= std::min(samples - 1, i + blur); j++, count++)
            sum += sharp[(size_t)j];
        r[(size_t)i] = std::clamp(sum / count + (noise > 0 ? n(random) : 0), 0.0, 1.0);
    }
    return r;
}

std::vector<uint8_t> samples_of(const std::vector<double> &r) {
    std::vector<uint8_t> s(r.size());
    for (size_t i = 0; i < r.size(); i++)
        s[i] = (uint8_t)std::lround(r[i] * 255);
    return s;
}

TEST(VerifyNoAllocation, GradingAProfileAllocatesNothingOnceTheRoomHasGrown) {
    REQUIRE_PEERS("zint");
    std::mt19937 random(2048);
    struct graded {
        std::string row;
        std::vector<double> reflectances;
        std::vector<uint8_t> levels;
        verify_options_t options;
    };
    std::vector<graded> profiles;
    for (const peer_case &c : peer_cases()) {
        std::vector<std::string> data;
        for (int k = 0; k < symbols_per_row; k++)
            data.push_back(c.random_data(random));
        std::vector<std::string> patterns = zint_modules(c.zint, data);
        ASSERT_EQ(patterns.size(), data.size()) << c.name;
        for (const std::string &m : patterns)
            for (int blur : {0, 3})
                for (const verify_options_t &o : {c.options, verify_options_t{}}) {
                    std::vector<double> r = profile_of(m, blur, blur ? 0.01 : 0, random);
                    profiles.push_back({c.name, r, samples_of(r), o});
                }
    }
    // No symbol: noise, and bars of random widths.
    std::uniform_int_distribution<int> width(1, 40);
    for (int k = 0; k < 20; k++) {
        std::string modules;
        while (modules.size() < 600)
            modules += std::string((size_t)width(random), modules.size() % 2 ? '0' : '1');
        std::vector<double> r = profile_of(k % 2 ? modules : std::string(), 1, 0.05, random);
        profiles.push_back({"no symbol", r, samples_of(r), verify_options_t{}});
    }

    auto scan = std::make_unique<verify_scan_t>();
    auto grade_all = [&](std::vector<long> *each) {
        for (const graded &p : profiles) {
            long before = allocations;
            ASSERT_EQ(verify_profile(p.reflectances.data(), p.reflectances.size(), &p.options, scan.get()),
                      VERIFY_OK);
            ASSERT_EQ(verify_samples(p.levels.data(), p.levels.size(), 0, 255 * 256, &p.options, scan.get()),
                      VERIFY_OK);
            if (each)
                each->push_back(allocations - before);
        }
    };
    grade_all(nullptr);
    grade_all(nullptr);
    std::vector<long> each;
    counting = true;
    grade_all(&each);
    counting = false;
    ASSERT_EQ(each.size(), profiles.size());
    int decoded = 0;
    for (size_t k = 0; k < profiles.size(); k++) {
        EXPECT_EQ(each[k], 0) << profiles[k].row << " profile " << k;
        decoded += verify_profile(profiles[k].reflectances.data(), profiles[k].reflectances.size(),
                                  &profiles[k].options, scan.get()) == VERIFY_OK &&
                   scan->decoded;
    }
    // The symbols were read: their paths through the decoders were taken.
    EXPECT_GE(decoded, (int)(profiles.size() - 20) * 9 / 10);
}

} // namespace
