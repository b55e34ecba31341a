// Grading an image or a profile file. An image's scan lines are graded by
// the engine (verify_image_profiles), which hands back each line's profile;
// each is graded again as a scan, so that each line has its whole scan
// result (elements, quiet zones) for the outputs, as a reader's scan has.
#include "grading/file_grading.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "file_content.h"
#include "profile_file.h"
#include "record/record.h"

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

// Each scan line's profile as the engine graded it, symbol by symbol.
using line_profiles = std::vector<std::vector<std::vector<double>>>;

void keep_profile(void *context, int symbol, int line, const double *reflectance, size_t count) {
    auto &kept = *static_cast<line_profiles *>(context);
    if (kept.size() <= (size_t)symbol)
        kept.resize((size_t)symbol + 1);
    kept[(size_t)symbol].resize(std::max(kept[(size_t)symbol].size(), (size_t)line + 1));
    kept[(size_t)symbol][(size_t)line].assign(reflectance, reflectance + count);
}

// A symbol of the engine's result with each line's profile graded as the
// engine graded it: with the distance between samples the engine gave its
// lines and the aperture it applied.
bool symbol_of(const verify_image_t &view, const verify_image_options_t &o, const verify_image_symbol_t &s,
               std::vector<std::vector<double>> &profiles, graded_symbol &out, std::string &error) {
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
    if (profiles.size() != (size_t)s.line_count) {
        error = std::to_string(s.line_count) + " scan lines graded but " + std::to_string(profiles.size()) +
                " profiles handed back";
        return false;
    }
    // Each scan is some 80 KB: room for all at once, not moved as they come.
    out.run.scans.reserve((size_t)s.line_count);
    out.run.samples.reserve((size_t)s.line_count);
    out.run.profiles.reserve((size_t)s.line_count);
    out.run.scan_options.reserve((size_t)s.line_count);
    for (int k = 0; k < s.line_count; k++) {
        if (profiles[(size_t)k].size() != (size_t)s.line[k].samples) {
            error = "scan line " + std::to_string(k + 1) + " handed back without its profile";
            return false;
        }
        out.run.add(std::move(profiles[(size_t)k]), line_options);
    }
    return true;
}

void grade_image(std::string_view content, const file_grading_options &options, graded_file &out) {
    const std::string &path = out.path;
    imageio::channel channel =
        options.channel_given ? options.channel : imageio::channel_for(options.grade.wavelength);
    imageio::image img;
    if (!imageio::decode_image(path, content, channel, img, out.error))
        return;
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

    // verify_image_profiles writes the whole result on every path.
    auto result = std::make_unique_for_overwrite<verify_image_result_t>();
    line_profiles profiles;
    if (verify_image_profiles(&view, &o, result.get(), keep_profile, &profiles) != VERIFY_OK) {
        out.error = path + ": " + result->note;
        return;
    }
    out.note = result->note;
    if (result->symbol_count == 0) {
        out.error = path + ": " + result->note;
        return;
    }
    profiles.resize((size_t)result->symbol_count); // a symbol without lines got no call
    for (int k = 0; k < result->symbol_count; k++) {
        out.symbols.emplace_back();
        std::string error;
        if (!symbol_of(view, o, result->symbol[k], profiles[(size_t)k], out.symbols.back(), error)) {
            out.error = path + ": symbol " + std::to_string(k + 1) + ": " + error;
            out.symbols.clear();
            return;
        }
    }
}

// A profile file is one scan: its reflectances as the file gives them, or
// its 8-bit samples as s / 255; the file does not say how either was
// calibrated.
void grade_profile(std::string_view content, const file_grading_options &options, graded_file &out) {
    imageio::profile_data p;
    if (!imageio::parse_profile(out.path, content, p, out.error))
        return;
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
}

} // namespace

bool is_image_file(const std::string &path, std::string_view content) {
    if (!imageio::image_format(content).empty())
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
    graded_file out;
    out.path = path;
    std::string content;
    bool read = imageio::read_content(path, content, out.error);
    out.image = is_image_file(path, content);
    out.kind = out.image ? "image" : "profile";
    if (!read)
        return out;
    if (options.hash_content)
        out.content_sha256 = sha256_hex(content);
    if (out.image)
        grade_image(content, options, out);
    else
        grade_profile(content, options, out);
    return out;
}

} // namespace host
