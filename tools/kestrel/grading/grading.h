// Grading through the verifier engine (libkestrel-verify): the options that
// steer it, each scan's grade and the symbol's grade over a run's scans.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/args.h"
#include "kestrel/kestrel.h"
#include "kestrel/verify.h"

namespace host {

// --symbology, --check and --msi-check: what is decoded and how.
extern const option_group decode_options;
// Those and --aperture and --sample-pitch as a reader's scans take them.
extern const option_group verification_options;

// The engine's options from those options; the wavelength is the reader's
// and is set once its record is known (with_wavelength). False with the
// reason of the bad use.
bool take_verify_options(const parsed_args &args, verify_options_t &out, std::string &error);
// The options with the wavelength of the reader's record (65535, the mark
// of a reader activated without its light, and 0 stay unknown).
verify_options_t with_wavelength(verify_options_t options, const readerinfo_t &rec);

// A grade letter A, B, C, D or F (either case) as the lowest grade that
// earns it (3.5, 2.5, 1.5, 0.5, 0); -1 for anything else.
double grade_of_letter(const std::string &letter);

// The raw reading of sample 255 (256 * 255): samples through 0 and this
// as calmin and calmax read as s / 255, the scale of samples that no
// calibration goes with.
constexpr unsigned raw_full_scale = 0xFF00;

// Each graded scan's result is about 80 KB, so a run keeps at most this
// many for the symbol grade.
constexpr long long max_graded_scans = 1000;

// The graded scans of a run, in order, with the profile each was graded
// from: a reader's scans as samples through its calibration, the scan lines
// of an image or a profile file's profile as reflectances.
struct graded_run {
    verify_options_t options{};
    std::vector<verify_scan_t> scans;
    std::vector<std::vector<uint8_t>> samples;  // each scan's samples; empty for a profile of reflectances
    std::vector<std::vector<double>> profiles;  // each scan's reflectance (0..1), as graded or plotted
    std::vector<verify_options_t> scan_options; // the engine's options each scan was graded with

    // Grades one scan's samples through the calibration and keeps it.
    const verify_scan_t &add(const std::vector<uint8_t> &scan_samples, unsigned calmin, unsigned calmax);
    // Grades one profile of reflectances with these options (an image's
    // lines differ in their distance between samples) and keeps it.
    const verify_scan_t &add(std::vector<double> reflectance, const verify_options_t &line_options);
    // The symbol grade over every scan kept.
    verify_symbol_t symbol() const;
};

// Grades one profile of samples through the calibration, without keeping it.
void grade_samples(const std::vector<uint8_t> &samples, unsigned calmin, unsigned calmax,
                   const verify_options_t &options, verify_scan_t &out);

// The decoded symbol as the plug-ins take it ("]A0KESTREL"), "" when nothing
// decoded. It may hold NUL bytes.
std::string decoded_symbol(const verify_scan_t &scan);
std::string decoded_symbol(const verify_symbol_t &symbol);

} // namespace host
