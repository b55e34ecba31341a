// Fuzzes the engine's image entry: the first bytes choose the view (size,
// pixel format, pixel and row strides, resolution) and the options (scan
// lines, transfer curve, calibration); the rest are the pixels, repeated
// to fill the view. Every result must be whole and in range, and the line
// and calibration entries must answer on the same view.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "kestrel/verify.h"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "image: %s\n", what);
        abort();
    }
}

bool one_decimal(double g) { return g >= 0 && g <= 4 && fabs(g * 10 - round(g * 10)) < 1e-6; }

bool terminated(const char *text, size_t size) { return memchr(text, 0, size) != nullptr; }

void check_result(const verify_image_result_t &r, int code, int lines) {
    check(terminated(r.note, sizeof r.note), "note not terminated");
    check(r.symbol_count >= 0 && r.symbol_count <= VERIFY_IMAGE_MAX_SYMBOLS, "symbol count");
    if (code != VERIFY_OK) {
        check(r.symbol_count == 0 && r.note[0] != 0, "a refusal without its reason");
        return;
    }
    check(r.symbol_count > 0 || r.note[0] != 0, "no symbol and no reason");
    for (int k = 0; k < r.symbol_count; k++) {
        const verify_image_symbol_t &s = r.symbol[k];
        check(one_decimal(s.grade.grade) && s.grade.letter == verify_grade_letter(s.grade.grade),
              "symbol grade");
        check(terminated(s.grade.notation, sizeof s.grade.notation), "notation not terminated");
        check(terminated(s.grade.failure, sizeof s.grade.failure), "failure not terminated");
        check(s.line_count >= 0 && s.line_count <= lines &&
                  s.grade.scans == (s.line_count ? s.line_count : 0),
              "line count");
        check(isfinite(s.angle) && s.angle > -180.001 && s.angle <= 180.001, "angle");
        check(s.module > 0 && isfinite(s.module) && s.bar_height >= 0 && s.aperture >= 0 && s.sample_step > 0,
              "sizes");
        for (const verify_point_t &c : s.corner)
            check(isfinite(c.x) && isfinite(c.y), "corner");
        for (int l = 0; l < s.line_count; l++) {
            const verify_line_t &line = s.line[l];
            check(one_decimal(line.grade) && line.samples >= 2, "line grade");
            check(line.height > 0 && line.height < 1, "line height");
            check(terminated(line.failure, sizeof line.failure), "line failure not terminated");
            check(isfinite(line.start.x) && isfinite(line.start.y) && isfinite(line.end.x) &&
                      isfinite(line.end.y),
                  "line ends");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    if (size < 9)
        return 0;
    int width = 1 + bytes[0] % 160, height = 1 + bytes[1] % 120;
    bool wide = bytes[2] & 1;
    int pixel_size = wide ? 2 : 1;
    int pixel_stride = pixel_size + (bytes[2] >> 1 & 3);
    int padding = bytes[2] >> 3 & 7;
    bool bottom_up = bytes[2] & 0x80;
    double dpi = bytes[3] < 128 ? 0 : bytes[3] * 4.0;
    verify_image_options_t options{};
    options.scan_lines = bytes[4] % 12;
    options.transfer = bytes[5] % 3;
    options.gamma = 0.2 + (bytes[5] >> 2) / 16.0;
    options.calibrated = bytes[6] & 1;
    options.calibration = {{(bytes[6] >> 1 & 7) / 16.0, 0.5 + (bytes[6] >> 4) / 32.0}, {0.05, 0.85}};
    options.grade.aperture = bytes[7] % 4 == 0 ? bytes[7] / 4 : 0;
    options.grade.symbologies = bytes[8] & 0x80 ? 1u << (bytes[8] & 7) : 0;
    const uint8_t *data = bytes + 9;
    size_t data_size = size - 9;

    ptrdiff_t row_stride = (ptrdiff_t)width * pixel_stride + padding;
    std::vector<uint8_t> buffer((size_t)row_stride * (size_t)height);
    for (size_t i = 0; i < buffer.size(); i++)
        buffer[i] = data_size ? data[i % data_size] : 0;
    verify_image_t view{};
    view.pixels = bottom_up ? buffer.data() + (size_t)row_stride * (size_t)(height - 1) : buffer.data();
    view.width = width;
    view.height = height;
    view.row_stride = bottom_up ? -row_stride : row_stride;
    view.pixel_stride = pixel_stride;
    view.format = wide ? VERIFY_PIXEL_GREY16 : VERIFY_PIXEL_GREY8;
    view.dpi = dpi;

    auto result = std::make_unique<verify_image_result_t>();
    int code = verify_image(&view, &options, result.get());
    check(code == VERIFY_OK || code == VERIFY_ERR_ARGUMENT, "unexpected result code");
    check_result(*result, code, options.scan_lines ? options.scan_lines : 10);

    // A line from the first data bytes, through an aperture of up to 8 pixels.
    double profile[64];
    verify_point_t a = {data_size > 0 ? data[0] - 64.0 : 0, data_size > 1 ? data[1] - 64.0 : 0};
    verify_point_t b = {data_size > 2 ? data[2] * 1.0 : 5, data_size > 3 ? data[3] * 1.0 : 5};
    double aperture = data_size > 4 ? data[4] / 32.0 : 1;
    if (verify_image_line(&view, &options, a, b, aperture, profile, 64) == VERIFY_OK)
        for (double r : profile)
            check(isfinite(r), "profile value not finite");
    verify_calibration_t calibration;
    if (verify_image_calibrate(&view, &options, 0.05, 0.85, &calibration) == VERIFY_OK)
        check(calibration.light[1] - calibration.light[0] >= 0.05 && calibration.reflectance[0] == 0.05,
              "calibration");
    return 0;
}
