// Which library reads a file (by its first bytes, never its name), and the
// reduction of what it read to one grey channel.
#include "image_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "file_content.h"
#include "formats.h"

namespace imageio {

channel channel_for(int wavelength) {
    if (wavelength == VERIFY_WHITE_LIGHT)
        return channel::grey;
    if (wavelength <= 0 || wavelength >= 600)
        return channel::red;
    return wavelength >= 500 ? channel::green : channel::blue;
}

const char *channel_name(channel c) {
    static const char *const names[] = {"red", "green", "blue", "grey"};
    return names[(int)c];
}

bool parse_channel(const std::string &name, channel &out) {
    for (channel c : {channel::red, channel::green, channel::blue, channel::grey})
        if (name == channel_name(c)) {
            out = c;
            return true;
        }
    return false;
}

double image::dpi() const {
    if (dpi_x <= 0 || dpi_y <= 0)
        return 0;
    return dpi_x == dpi_y ? dpi_x : std::sqrt(dpi_x * dpi_y);
}

verify_image_t image::view() const {
    verify_image_t v{};
    v.pixels = pixels.data();
    v.width = width;
    v.height = height;
    v.format = bits == 16 ? VERIFY_PIXEL_GREY16 : VERIFY_PIXEL_GREY8;
    v.dpi = dpi();
    return v;
}

bool size_problem(long long width, long long height, std::string &error) {
    if (width < 1 || height < 1) {
        error = "an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return true;
    }
    // Compared by division: a header may claim two sides whose product
    // overflows any integer.
    if (width > VERIFY_IMAGE_MAX_PIXELS / height) {
        error = "an image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels; at most " + std::to_string(VERIFY_IMAGE_MAX_PIXELS) + " pixels are read";
        return true;
    }
    return false;
}

namespace {

// The kind of image the first bytes announce; "" for none known.
std::string kind_of(const unsigned char *b, size_t n) {
    if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0)
        return "PNG";
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return "JPEG";
    if (n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0))
        return "TIFF";
    if (n >= 2 && b[0] == 'B' && b[1] == 'M')
        return "BMP";
    if (n >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7')
        return "PNM";
    return "";
}

// One channel of the raster, or the grey of its colour; alpha lays the
// pixel on white paper.
void reduce(const raster &r, channel c, image &out) {
    int colour = r.channels >= 3;
    bool alpha = r.channels == 2 || r.channels == 4;
    double top = r.bits == 16 ? 65535.0 : 255.0;
    out.width = r.width;
    out.height = r.height;
    out.bits = r.bits;
    out.colour = colour;
    out.dpi_x = r.dpi_x;
    out.dpi_y = r.dpi_y;
    out.transfer = r.transfer;
    out.gamma = r.gamma;
    out.transfer_stated = r.transfer_stated;
    size_t count = (size_t)r.width * (size_t)r.height;
    out.pixels.assign(count * (r.bits == 16 ? 2 : 1), 0);
    if (!alpha && (!colour || c != channel::grey)) {
        // A sample as it is: a whole number, nothing to weigh or round.
        size_t from = colour ? (size_t)c : 0;
        auto most = (uint16_t)top;
        for (size_t i = 0; i < count; i++) {
            uint16_t grey = std::min(r.samples[i * (size_t)r.channels + from], most);
            if (r.bits == 16)
                std::memcpy(&out.pixels[2 * i], &grey, 2);
            else
                out.pixels[i] = (uint8_t)grey;
        }
        return;
    }
    for (size_t i = 0; i < count; i++) {
        const uint16_t *p = &r.samples[i * (size_t)r.channels];
        double v;
        if (!colour)
            v = p[0];
        else if (c == channel::grey)
            v = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        else
            v = p[(int)c];
        if (alpha) {
            double a = p[r.channels - 1] / top;
            v = v * a + top * (1 - a);
        }
        auto grey = (uint16_t)std::lround(std::clamp(v, 0.0, top));
        if (r.bits == 16)
            std::memcpy(&out.pixels[2 * i], &grey, 2);
        else
            out.pixels[i] = (uint8_t)grey;
    }
}

} // namespace

std::string image_format(std::string_view content) {
    return kind_of(reinterpret_cast<const unsigned char *>(content.data()), content.size());
}

bool decode_image(const std::string &path, std::string_view content, channel reduce_to, image &out,
                  std::string &error) {
    if (content.empty()) {
        error = path + ": not an image (the file is empty)";
        return false;
    }
    std::string kind = image_format(content);
    if (kind.empty()) {
        error = path + ": not an image (no PNG, JPEG, TIFF, BMP or PNM signature at its start)";
        return false;
    }
    raster r;
    std::string reason;
    bool ok = kind == "PNG"    ? read_png(content, r, reason)
              : kind == "JPEG" ? read_jpeg(content, r, reason)
              : kind == "TIFF" ? read_tiff(path, content, r, reason)
                               : read_stb(content, kind, r, reason);
    if (!ok) {
        error = path + ": " + kind + ": " + reason;
        return false;
    }
    out = image{};
    out.format = kind;
    reduce(r, reduce_to, out);
    return true;
}

bool load_image(const std::string &path, channel reduce_to, image &out, std::string &error) {
    std::string content;
    return read_content(path, content, error) && decode_image(path, content, reduce_to, out, error);
}

} // namespace imageio
