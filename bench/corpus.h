// Profiles of real symbols for the engine's measurements: zint's module
// patterns of each symbology (drawn by the zint program), random data for
// them from a fixed seed, and profiles rendered from the patterns with a
// bar gain, spots, blur and noise. The result-hash tool and the benchmark
// against the peers draw from here, so both grade the same kind of profile.
#pragma once

#include <kestrel/verify.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace bench {

// A kind of symbol: zint's options for it, random data, the engine's
// symbology and the check options that verify its check characters.
struct symbol_kind {
    const char *name; // "Code39", "EAN13AddOn"...
    std::vector<std::string> zint;
    std::string (*data)(std::mt19937 &random);
    verify_symbology_t symbology;
    int check;     // verify_check_t that this kind's symbols pass; VERIFY_CHECK_NONE for none
    int msi_check; // verify_msi_check_t for MSI
};

// Every kind, in a fixed order.
const std::vector<symbol_kind> &symbol_kinds();
// The kind of that name; nullptr when there is none.
const symbol_kind *find_kind(const std::string &name);

// zint's module patterns of each datum: '1' for a dark module, '0' for a
// light one, from the first bar (padded with light modules to a multiple
// of four). Empty, with the reason in `error`, when zint fails or draws
// another number of symbols.
std::vector<std::string> zint_patterns(const symbol_kind &kind, const std::vector<std::string> &data,
                                       std::string &error);
// "Zint version 2.11.1", or "" without zint.
std::string zint_version();

// How a symbol is printed and scanned into a profile.
struct print_quality {
    double quiet_left = 12, quiet_right = 12; // light modules beside the symbol
    double gain = 0;                          // bars wider by this share of X (negative: narrower)
    double blur = 0;                          // standard deviation of a Gaussian blur, in X
    double noise = 0;                         // standard deviation of noise on each sample
    double dark = 0.08, light = 0.85;         // reflectances of bars and spaces
    int spots = 0;                            // light or dark spots up to 1.5 X wide
    bool reversed = false;                    // the profile read from its end
    bool quantised = true;                    // limited to 0..1 and rounded to 1/255
};

// The modules spread over `samples` reflectances (0..1) with their quiet
// zones, area-sampled, then spots, blur and noise as `q` says. Spots and
// noise draw from `random`.
std::vector<double> render(const std::string &modules, int samples, const print_quality &q,
                           std::mt19937 &random);

// A Gaussian blur of standard deviation sigma (none up to 0.3) of `count`
// values `stride` apart, in place; the end values reach on beyond the ends.
void blur(double *values, int count, ptrdiff_t stride, double sigma);

// An 8-bit sample of each reflectance, rounded (0 for 0, 255 for 1).
std::vector<uint8_t> to_samples(const std::vector<double> &reflectance);

// Random characters of an alphabet, `min` to `max` of them.
std::string random_text(std::mt19937 &random, const std::string &alphabet, int min, int max);

} // namespace bench
