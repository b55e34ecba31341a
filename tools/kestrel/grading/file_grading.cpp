// Grading an image or a profile file. An image's scan lines are graded by
// the engine (verify_image); their profiles are taken again along the same
// lines (verify_image_line) and graded as scans, so that each line has its
// whole scan result (elements, quiet zones) for the outputs, as a reader's
// scan has.
#include "grading/file_grading.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "profile_file.h"

namespace host {

namespace {

// Names that image files end in; a file so named is read as an image even
// when its content is not one, so that the reason says so.
constexpr const char *image_suffixes[] = {".png", ".jpg", ".jpeg", ".jpe", ".tif", ".tiff",
                                          ".bmp", ".pgm", ".ppm",  ".pnm", ".pbm", ".pam"};

bool ends_with(const std::string &text, const std::string &tail) {
    if (text.size() < tail.size())
        return false;
    for (size_t k = 0; k < tail.size(); k++)
        if (std::tolower((unsigned char)text[text.size() - tail.size() + k]) != tail[k])
            return false;
    return true;
}

std::string transfer_text(int transfer, double gamma) {
    if (transfer == VERIFY_TRANSFER_SRGB)
        return "sRGB";
    if (transfer == VERIFY_TRANSFER_GAMMA) {
        char buf[48];
        snprintf(buf, sizeof buf, "gamma %.4g", gamma);
        return buf;
    }
    return "linear";
}

// The image scaled down (never up) to `size` pixels on its long side, each
// pixel the mean of the image pixels it covers.
image_picture picture_of(const imageio::image &img, int size) {
    image_picture p;
    double scale = std::min(1.0, (double)size / std::max(img.width, img.height));
    p.scale = scale;
    p.width = std::max(1, (int)std::lround(img.width * scale));
    p.height = std::max(1, (int)std::lround(img.height * scale));
    p.pixels.assign((size_t)p.width * (size_t)p.height, 255);
    auto grey = [&](int x, int y) -> double {
        size_t i = (size_t)y * (size_t)img.width + (size_t)x;
        if (img.bits == 16) {
            uint16_t v;
            std::memcpy(&v, &img.pixels[2 * i], 2);
            return v / 257.0;
        }
        return img.pixels[i];
    };
    for (int py = 0; py < p.height; py++) {
        int y0 = py * img.height / p.height, y1 = std::max(y0 + 1, (py + 1) * img.height / p.height);
        for (int px = 0; px < p.width; px++) {
            int x0 = px * img.width / p.width, x1 = std::max(x0 + 1, (px + 1) * img.width / p.width);
            double sum = 0;
            for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++)
                    sum += grey(x, y);
            p.pixels[(size_t)py * (size_t)p.width + (size_t)px] =
                (uint8_t)std::lround(sum / ((double)(y1 - y0) * (x1 - x0)));
        }
    }
    return p;
}

// The part of the image that a line through the aperture reaches: the
// line's box with the aperture's radius and two pixels around it, within
// the image, as a view of its own whose top-left pixel lies at `origin`.
// The engine converts the whole view it is given, so a line sampled in
// its part costs that part's pixels, not the image's; every pixel the
// samples reach lies in it (or the part ends where the image does), so the
// profile is the same.
verify_image_t part_of(const verify_image_t &view, const verify_line_t &line, double aperture,
                       verify_point_t &origin) {
    double margin = aperture / 2 + 2;
    int x0 = std::max(0, (int)std::floor(std::min(line.start.x, line.end.x) - margin));
    int y0 = std::max(0, (int)std::floor(std::min(line.start.y, line.end.y) - margin));
    int x1 = std::min(view.width - 1, (int)std::ceil(std::max(line.start.x, line.end.x) + margin));
    int y1 = std::min(view.height - 1, (int)std::ceil(std::max(line.start.y, line.end.y) + margin));
    if (x1 < x0 || y1 < y0) { // a line off the image: the engine takes the image whole
        origin = {0, 0};
        return view;
    }
    int bytes = view.format == VERIFY_PIXEL_GREY16 ? 2 : 1;
    ptrdiff_t row = view.row_stride ? view.row_stride : (ptrdiff_t)view.width * bytes;
    verify_image_t part = view;
    part.pixels = static_cast<const uint8_t *>(view.pixels) + (ptrdiff_t)y0 * row + (ptrdiff_t)x0 * bytes;
    part.width = x1 - x0 + 1;
    part.height = y1 - y0 + 1;
    part.row_stride = row;
    origin = {(double)x0, (double)y0};
    return part;
}

// A symbol of the engine's result with each line's profile taken again
// and graded as the engine graded it: through the same aperture, with the
// distance between samples the engine gave its lines.
bool symbol_of(const verify_image_t &view, const verify_image_options_t &o, const verify_image_symbol_t &s,
               graded_symbol &out, std::string &error) {
    out.in_image = true;
    out.symbol = s.grade;
    out.place.angle = s.angle;
    out.place.module = s.module;
    out.place.bar_height = s.bar_height;
    out.place.aperture = s.aperture;
    std::copy(std::begin(s.corner), std::end(s.corner), out.place.corner.begin());
    out.place.lines.assign(s.line, s.line + s.line_count);

    verify_options_t line_options = o.grade;
    line_options.aperture = s.grade.aperture;
    line_options.mm_per_sample = view.dpi > 0 ? s.sample_step * 25.4 / view.dpi : 0;
    out.run.options = line_options;
    for (int k = 0; k < s.line_count; k++) {
        const verify_line_t &line = s.line[k];
        std::vector<double> reflectance((size_t)std::max(line.samples, 2));
        verify_point_t origin;
        verify_image_t part = part_of(view, line, s.aperture, origin);
        verify_point_t start = {line.start.x - origin.x, line.start.y - origin.y};
        verify_point_t end = {line.end.x - origin.x, line.end.y - origin.y};
        if (verify_image_line(&part, &o, start, end, s.aperture, reflectance.data(), reflectance.size()) !=
            VERIFY_OK) {
            error = "scan line " + std::to_string(k + 1) + " could not be sampled again";
            return false;
        }
        out.run.add(std::move(reflectance), line_options);
    }
    return true;
}

graded_file grade_image(const std::string &path, const file_grading_options &options) {
    graded_file out;
    out.path = path;
    out.image = true;
    out.kind = "image";
    imageio::channel channel =
        options.channel_given ? options.channel : imageio::channel_for(options.grade.wavelength);
    imageio::image img;
    if (!imageio::load_image(path, channel, img, out.error))
        return out;
    out.kind = img.format + " image";
    out.width = img.width;
    out.height = img.height;
    out.bits = img.bits;
    out.colour = img.colour;
    out.channel = img.colour ? imageio::channel_name(channel) : "";

    verify_image_t view = img.view();
    if (options.dpi > 0) {
        view.dpi = options.dpi;
        out.dpi_source = "--dpi";
    } else if (view.dpi > 0) {
        out.dpi_source = "the file";
    }
    out.dpi = view.dpi;

    verify_image_options_t o{};
    o.grade = options.grade;
    o.grade.mm_per_sample = 0;
    o.scan_lines = options.scan_lines;
    if (options.transfer >= 0) {
        o.transfer = options.transfer;
        o.gamma = options.gamma;
        out.transfer_source = "--transfer";
    } else {
        o.transfer = img.transfer;
        o.gamma = img.gamma;
        out.transfer_source = img.transfer_stated ? "the file" : "the file states none";
    }
    out.transfer = transfer_text(o.transfer, o.gamma);
    o.calibrated = options.calibrated ? 1 : 0;
    o.calibration = options.calibration;
    out.calibrated = options.calibrated;
    if (options.picture_size > 0)
        out.picture = picture_of(img, options.picture_size);

    auto result = std::make_unique<verify_image_result_t>();
    if (verify_image(&view, &o, result.get()) != VERIFY_OK) {
        out.error = path + ": " + result->note;
        return out;
    }
    out.note = result->note;
    if (result->symbol_count == 0) {
        out.error = path + ": " + result->note;
        return out;
    }
    for (int k = 0; k < result->symbol_count; k++) {
        out.symbols.emplace_back();
        std::string error;
        if (!symbol_of(view, o, result->symbol[k], out.symbols.back(), error)) {
            out.error = path + ": symbol " + std::to_string(k + 1) + ": " + error;
            out.symbols.clear();
            return out;
        }
    }
    return out;
}

// A profile file is one scan: its reflectances as the file gives them, or
// its 8-bit samples as s / 255; the file does not say how either was
// calibrated.
graded_file grade_profile(const std::string &path, const file_grading_options &options) {
    graded_file out;
    out.path = path;
    out.kind = "profile";
    imageio::profile_data p;
    if (!imageio::load_profile(path, p, out.error))
        return out;
    out.kind = p.kind == "scan CSV"    ? "scan CSV"
               : p.reflectance.empty() ? "column of samples"
                                       : "column of reflectances";
    graded_symbol g;
    g.run.options = options.grade;
    if (!p.reflectance.empty()) {
        g.run.add(std::move(p.reflectance), options.grade);
        g.run.samples.back() = std::move(p.samples);
    } else {
        g.run.add(p.samples, 0, raw_full_scale);
    }
    g.symbol = g.run.symbol();
    out.symbols.push_back(std::move(g));
    return out;
}

} // namespace

bool is_image_file(const std::string &path) {
    if (!imageio::image_format(path).empty())
        return true;
    for (const char *suffix : image_suffixes)
        if (ends_with(path, suffix))
            return true;
    return false;
}

graded_file grade_file(const std::string &path, const file_grading_options &options) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        graded_file out;
        out.path = path;
        out.kind = "directory";
        std::string in = path.empty() || path.back() == '/' ? path : path + "/";
        out.error = path + ": a directory, not a file (give the files in it, as " + in + "*.png)";
        return out;
    }
    return is_image_file(path) ? grade_image(path, options) : grade_profile(path, options);
}

} // namespace host
