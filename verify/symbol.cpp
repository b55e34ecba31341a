// A symbol over several scans: the mean of the scan grades, each
// parameter's mean, agreement of the decoded data, and the notation
// grade/aperture/wavelength. The mean is rounded to one decimal as every
// grade here is. Scans that decode to different data fail the symbol: a
// verifier that cannot tell which reading is the symbol's must not pass it;
// the standard's wording on that point was not at hand.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine.h"
#include "grades.h"

namespace verify {

// Aperture reference numbers (diameter in mils) by X-dimension in mm, as
// application guides choose them when no rule of their own applies;
// EAN/UPC always use 06. Without an X-dimension in mm the aperture is 06.
int aperture_for(int symbology, double x_mm) {
    if (symbology == VERIFY_EAN_UPC || x_mm <= 0)
        return 6;
    if (x_mm < 0.180)
        return 3;
    if (x_mm < 0.330)
        return 5;
    if (x_mm < 0.635)
        return 10;
    return 20;
}

std::string wavelength_text(int wavelength) {
    if (wavelength == VERIFY_WHITE_LIGHT)
        return "W";
    if (wavelength <= 0 || wavelength >= 65535)
        return "?";
    return std::to_string(wavelength);
}

namespace {

bool same_symbol(const verify_scan_t &a, const verify_scan_t &b) {
    return a.symbology == b.symbology && a.symbol_length == b.symbol_length &&
           std::memcmp(a.symbol, b.symbol, (size_t)a.symbol_length) == 0;
}

// The decoded scans' figures: the means of the dimensions (the widest
// gap, and each quiet zone passing only where it passed on every scan),
// and the scans of the lowest decodability and the highest defects.
void summarise(std::span<const verify_scan_t> scans, verify_symbol_t &symbol) {
    verify_dimensions_t &d = symbol.dimensions;
    double n = symbol.decoded_scans;
    d.quiet_ok[0] = d.quiet_ok[1] = 1;
    for (size_t s = 0; s < scans.size(); s++) {
        const verify_scan_t &scan = scans[s];
        if (!scan.decoded)
            continue;
        const verify_dimensions_t &e = scan.dimensions;
        d.module_mm += e.module_mm / n;
        d.bar_deviation += e.bar_deviation / n;
        d.bar_deviation_x += e.bar_deviation_x / n;
        d.bar_deviation_mm += e.bar_deviation_mm / n;
        d.ratio += e.ratio / n;
        d.ratio_min = e.ratio_min;
        d.ratio_max = e.ratio_max;
        d.gap_limit += e.gap_limit / n;
        if (e.gap_max > d.gap_max) {
            d.gap_max = e.gap_max;
            d.gap_max_x = e.gap_max_x;
            d.gap_max_mm = e.gap_max_mm;
        }
        for (int side = 0; side < 2; side++) {
            d.quiet_x[side] += e.quiet_x[side] / n;
            d.quiet_mm[side] += e.quiet_mm[side] / n;
            d.quiet_ok[side] = d.quiet_ok[side] && e.quiet_ok[side];
        }
        auto v = [&](int k) { return scans[(size_t)k].param[VERIFY_P_DECODABILITY].value; };
        auto defects = [&](int k) { return scans[(size_t)k].param[VERIFY_P_DEFECTS].value; };
        if (symbol.limit_scan < 0 || scan.param[VERIFY_P_DECODABILITY].value < v(symbol.limit_scan))
            symbol.limit_scan = (int)s;
        if (symbol.defect_scan < 0 || scan.param[VERIFY_P_DEFECTS].value > defects(symbol.defect_scan))
            symbol.defect_scan = (int)s;
    }
    d.ratio_ok = d.ratio_max <= 0 || (d.ratio >= d.ratio_min - 1e-9 && d.ratio <= d.ratio_max + 1e-9);
    const verify_diagnostics_t &limit = scans[(size_t)symbol.limit_scan].diagnostics;
    const verify_diagnostics_t &defect = scans[(size_t)symbol.defect_scan].diagnostics;
    symbol.diagnostics = limit;
    symbol.diagnostics.defect_element = defect.defect_element;
    symbol.diagnostics.defect_at = defect.defect_at;
}

} // namespace

void grade_symbol(std::span<const verify_scan_t> scans, const verify_options_t &options,
                  verify_symbol_t &symbol) {
    std::memset(&symbol, 0, sizeof symbol);
    symbol.symbology = VERIFY_NONE;
    symbol.scans = (int)scans.size();
    symbol.consistent = 1;
    symbol.letter = grade_letter(0);
    symbol.limit_scan = symbol.defect_scan = -1;
    symbol.diagnostics.limit_element = symbol.diagnostics.defect_element = -1;
    symbol.diagnostics.defect_at = -1;
    if (scans.empty())
        return;

    const verify_scan_t *first = nullptr;
    double grades = 0, module = 0;
    double values[VERIFY_PARAMETERS] = {}, param_grades[VERIFY_PARAMETERS] = {};
    for (size_t s = 0; s < scans.size(); s++) {
        const verify_scan_t &scan = scans[s];
        grades += scan.grade;
        for (int k = 0; k < VERIFY_PARAMETERS; k++) {
            values[k] += scan.param[k].value;
            param_grades[k] += scan.param[k].grade;
        }
        if (!scan.decoded)
            continue;
        symbol.decoded_scans++;
        module += scan.module;
        if (!first) {
            first = &scan;
            continue;
        }
        if (symbol.consistent && !same_symbol(*first, scan)) {
            symbol.consistent = 0;
            set_text(symbol.failure, "scans " + std::to_string(first - scans.data() + 1) + " and " +
                                         std::to_string(s + 1) + " decoded to different data");
        }
    }
    double count = (double)scans.size();
    for (int k = 0; k < VERIFY_PARAMETERS; k++) {
        double g = to_tenth(param_grades[k] / count);
        symbol.mean[k] = {values[k] / count, g, grade_letter(g)};
    }
    symbol.grade = symbol.consistent ? to_tenth(grades / count) : 0.0;
    symbol.letter = grade_letter(symbol.grade);
    if (first) {
        symbol.symbology = first->symbology;
        std::memcpy(symbol.symbol, first->symbol, sizeof symbol.symbol);
        symbol.symbol_length = first->symbol_length;
        symbol.module = module / symbol.decoded_scans;
        symbol.x_mm = symbol.module * options.mm_per_sample;
        summarise(scans, symbol);
    } else {
        set_text(symbol.failure, "no scan decoded");
    }
    symbol.aperture = options.aperture;
    symbol.aperture_recommended = aperture_for(symbol.symbology, symbol.x_mm);
    char aperture[16] = "no aperture";
    if (symbol.aperture > 0)
        std::snprintf(aperture, sizeof aperture, "%02d", symbol.aperture);
    std::snprintf(symbol.notation, sizeof symbol.notation, "%.1f/%s/%s", symbol.grade, aperture,
                  wavelength_text(options.wavelength).c_str());
}

} // namespace verify
