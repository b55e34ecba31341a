// Grading files: an image (every linear symbol in it, over its scan lines)
// or a profile file (one scan), read through the shared loader and graded
// by the engine. It touches nothing shared, so many files are graded at
// once on as many threads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grading/grading.h"
#include "image_file.h"
#include "kestrel/verify.h"

namespace host {

// How files are read and graded.
struct file_grading_options {
    // Symbologies, checks, the aperture given (0: chosen by X) and the
    // light's wavelength (0 unknown); mm_per_sample for profile files.
    verify_options_t grade{};
    int scan_lines = 0;                               // lines per symbol; 0 = 10
    double dpi = 0;                                   // over the file's own resolution; 0: the file's
    imageio::channel channel = imageio::channel::red; // what a colour image is reduced to
    bool channel_given = false;                       // false: the one the light sees
    int transfer = -1;                                // over the file's transfer curve; -1: the file's
    double gamma = 0;                                 // with VERIFY_TRANSFER_GAMMA
    bool calibrated = false;                          // reflectance through `calibration`
    verify_calibration_t calibration{};
    int picture_size = 0;      // keep the image this many pixels on its long side; 0 none
    bool hash_content = false; // the SHA-256 of each file's content, as the history keeps it
};

// A small grey copy of an image, for pictures of it.
struct image_picture {
    int width = 0, height = 0;
    double scale = 1; // picture pixels per image pixel
    std::vector<uint8_t> pixels;
};

// Where a symbol lies in its image.
struct symbol_place {
    std::array<verify_point_t, 4> corner{}; // the bars' outline: the first bar's ends, then the last bar's
    double angle = 0;                       // of the scan lines, degrees, 0 = +x, 90 = down
    double module = 0;                      // X in pixels
    double bar_height = 0;                  // pixels
    double aperture = 0;                    // diameter applied, pixels
    std::vector<verify_line_t> lines;       // each scan line as the engine graded it
};

// One symbol: its scans (an image's lines, or a profile file's one profile)
// and its symbol grade.
struct graded_symbol {
    graded_run run;
    verify_symbol_t symbol{};
    bool in_image = false;
    symbol_place place; // in an image only
};

struct graded_file {
    std::string path;
    std::string error; // why it was not graded ("" when it was), the path in front
    // With options.hash_content, the SHA-256 of the very bytes graded, 64
    // hex digits, once the file is read; "" otherwise.
    std::string content_sha256;
    std::string kind; // "PNG image", "scan CSV", "column of samples", "column of reflectances"
    bool image = false;
    // An image's facts.
    int width = 0, height = 0, bits = 0;
    bool colour = false;
    std::string channel;         // the channel a colour image was reduced to
    double dpi = 0;              // as applied; 0 unknown
    std::string dpi_source;      // "the file", "--dpi"; "" when unknown
    std::string transfer;        // "linear", "sRGB", "gamma 0.4545"
    std::string transfer_source; // "the file", "--transfer", "the file states none"
    // Reflectance: through a calibration, or the linear light of the grey
    // (an image) or the values the profile file holds, uncalibrated.
    bool calibrated = false;
    std::string note; // the engine's note on the image: "no symbol found...", symbols left out
    std::vector<graded_symbol> symbols;
    image_picture picture; // with options.picture_size
};

// Whether a file is read as an image: its content starts as an image's,
// or its name ends as an image file's (.png, .jpg...); else it is read as
// a profile file.
bool is_image_file(const std::string &path, std::string_view content);

// Reads one file once, whole (a pipe too), and grades what was read. A
// file that cannot be read, or an image in which no symbol is found, comes
// back with its reason in `error`.
graded_file grade_file(const std::string &path, const file_grading_options &options);

} // namespace host
