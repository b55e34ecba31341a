// Grading through the verifier engine: options by name, scans and the
// symbol grade.
#include "grading/grading.h"

#include <cctype>
#include <span>

#include "output/profile_output.h"

namespace host {

namespace {

struct named_value {
    const char *name;
    int value;
};

// Symbologies by the names --symbology takes, in the engine's order.
constexpr named_value symbology_names[] = {
    {"ean-upc", VERIFY_EAN_UPC}, {"code39", VERIFY_CODE39},   {"itf", VERIFY_ITF},
    {"codabar", VERIFY_CODABAR}, {"code128", VERIFY_CODE128}, {"databar", VERIFY_DATABAR},
    {"msi", VERIFY_MSI},         {"code93", VERIFY_CODE93},
};
static_assert(std::size(symbology_names) == VERIFY_SYMBOLOGIES, "one name per symbology");

constexpr named_value check_modes[] = {
    {"none", VERIFY_CHECK_NONE}, {"keep", VERIFY_CHECK_TRANSMIT}, {"strip", VERIFY_CHECK_STRIP}};

constexpr named_value msi_schemes[] = {
    {"mod10", VERIFY_MSI_MOD10},         {"mod10-10", VERIFY_MSI_MOD10_MOD10},
    {"mod11", VERIFY_MSI_MOD11},         {"mod11-10", VERIFY_MSI_MOD11_MOD10},
    {"mod11-ncr", VERIFY_MSI_MOD11_NCR}, {"mod11-ncr-10", VERIFY_MSI_MOD11_NCR_MOD10},
};

// The value of a named option, `fallback` when it is absent. False with
// "bad --NAME 'TEXT' (one of: ...)".
bool named_option(const parsed_args &args, const char *option, std::span<const named_value> table,
                  int fallback, int &out, std::string &error) {
    out = fallback;
    if (!args.has(option))
        return true;
    std::string given = args.last(option), names;
    for (const auto &n : table) {
        if (given == n.name) {
            out = n.value;
            return true;
        }
        names += (names.empty() ? "" : ", ") + std::string(n.name);
    }
    error = "bad --" + std::string(option) + " '" + given + "' (one of: " + names + ")";
    return false;
}

} // namespace

const option_group decode_options = {
    {"symbology", 0, "NAME",
     "decode only this symbology: ean-upc, code39, itf, codabar, code128, databar, msi or code93 (default: "
     "every one, found by the profile)"},
    {"check", 0, "MODE",
     "optional check character of Code 39, Interleaved 2 of 5 and MSI: none (default), keep (verified and "
     "kept in the data) or strip (verified and taken out)"},
    {"msi-check", 0, "SCHEME",
     "MSI check digits that --check verifies: mod10 (default), mod10-10, mod11, mod11-10, mod11-ncr or "
     "mod11-ncr-10"},
};

const option_group verification_options = combine(
    {decode_options,
     {
         {"aperture", 0, "N",
          "the reader's aperture reference number, 1 to 99, written in the symbol grade (default: none, the "
          "grade says \"no aperture\" and the record names the one the X-dimension calls for)"},
         {"sample-pitch", 0, "MM",
          "distance between two samples on the symbol in mm, for the X-dimension in mm"},
     }});

bool take_verify_options(const parsed_args &args, verify_options_t &out, std::string &error) {
    out = verify_options_t{};
    int symbology = VERIFY_NONE;
    long long aperture = 0;
    if (!named_option(args, "symbology", symbology_names, VERIFY_NONE, symbology, error) ||
        !named_option(args, "check", check_modes, VERIFY_CHECK_NONE, out.check, error) ||
        !named_option(args, "msi-check", msi_schemes, VERIFY_MSI_MOD10, out.msi_check, error) ||
        !int_option(args, "aperture", 1, 99, 0, aperture, error) ||
        !real_option(args, "sample-pitch", 0.0001, 100, 0, out.mm_per_sample, error, "a distance in mm"))
        return false;
    if (args.has("msi-check") && out.check == VERIFY_CHECK_NONE) {
        error = "--msi-check needs --check keep or --check strip";
        return false;
    }
    out.symbologies = symbology == VERIFY_NONE ? 0u : VERIFY_MASK(symbology);
    out.aperture = (int)aperture;
    return true;
}

verify_options_t with_wavelength(verify_options_t options, const readerinfo_t &rec) {
    options.wavelength = rec.Wavelength == 0xFFFF ? 0 : rec.Wavelength;
    return options;
}

double grade_of_letter(const std::string &letter) {
    static const double lowest[] = {3.5, 2.5, 1.5, 0.5, 0.0};
    static const char letters[] = "ABCDF";
    if (letter.size() != 1)
        return -1;
    for (int k = 0; k < 5; k++)
        if (std::toupper((unsigned char)letter[0]) == letters[k])
            return lowest[k];
    return -1;
}

void grade_samples(const std::vector<uint8_t> &samples, unsigned calmin, unsigned calmax,
                   const verify_options_t &options, verify_scan_t &out) {
    // The options were checked when they were taken, so the engine has no
    // argument to refuse; a profile it cannot grade comes back graded 0
    // with its reason.
    verify_samples(samples.data(), samples.size(), calmin, calmax, &options, &out);
}

const verify_scan_t &graded_run::add(const std::vector<uint8_t> &scan_samples, unsigned calmin,
                                     unsigned calmax) {
    scans.emplace_back();
    samples.push_back(scan_samples);
    profiles.push_back(reflectances(scan_samples, calmin, calmax));
    scan_options.push_back(options);
    grade_samples(scan_samples, calmin, calmax, options, scans.back());
    return scans.back();
}

const verify_scan_t &graded_run::add(std::vector<double> reflectance, const verify_options_t &line_options) {
    scans.emplace_back();
    samples.emplace_back();
    // Reflectances come from the loader or the engine, finite and within
    // 0..1; a profile the engine still refuses is graded 0 with its reason.
    verify_profile(reflectance.data(), reflectance.size(), &line_options, &scans.back());
    profiles.push_back(std::move(reflectance));
    scan_options.push_back(line_options);
    return scans.back();
}

verify_symbol_t graded_run::symbol() const {
    verify_symbol_t s{};
    verify_symbol(scans.data(), (int)scans.size(), &options, &s);
    return s;
}

std::string decoded_symbol(const verify_scan_t &scan) {
    return scan.decoded ? std::string(scan.symbol, (size_t)scan.symbol_length) : std::string();
}

std::string decoded_symbol(const verify_symbol_t &symbol) {
    return symbol.symbology != VERIFY_NONE ? std::string(symbol.symbol, (size_t)symbol.symbol_length)
                                           : std::string();
}

} // namespace host
