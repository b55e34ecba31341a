// TIFF through libtiff: grey or RGB of 8 or 16 bits in strips, read as they
// are; anything else (tiles, palettes, other depths and colour models)
// through libtiff's RGBA conversion, at 8 bits. The resolution comes from
// XResolution, YResolution and ResolutionUnit. libtiff reads the file's
// content from memory, through the procedures below. Its messages reach
// this handle's own handler, so reading files in several threads is safe.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats.h"

namespace imageio {

namespace {

int on_message(TIFF *, void *user, const char *, const char *format, va_list args) {
    auto *message = static_cast<std::string *>(user);
    if (message->empty()) {
        char text[256];
        vsnprintf(text, sizeof text, format, args);
        *message = text;
    }
    return 1; // handled
}

// The content as libtiff's file: reads and seeks within it, no writes,
// no mapping.
struct memory_file {
    std::string_view content;
    size_t at = 0;
};

tmsize_t read_memory(thandle_t handle, void *data, tmsize_t size) {
    auto *m = static_cast<memory_file *>(handle);
    if (size < 0)
        return -1;
    size_t left = m->at < m->content.size() ? m->content.size() - m->at : 0;
    size_t n = std::min((size_t)size, left);
    if (n == 0)
        return 0;
    std::memcpy(data, m->content.data() + m->at, n);
    m->at += n;
    return (tmsize_t)n;
}

tmsize_t write_nothing(thandle_t, void *, tmsize_t) { return -1; }

// As lseek: past the end is allowed, and reads there find nothing.
toff_t seek_memory(thandle_t handle, toff_t offset, int whence) {
    auto *m = static_cast<memory_file *>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = m->at;
    else if (whence == SEEK_END)
        base = m->content.size();
    else if (whence != SEEK_SET)
        return (toff_t)-1;
    uint64_t to = base + offset; // toff_t is unsigned: a step back comes as its two's complement
    if (to > (uint64_t)INT64_MAX)
        return (toff_t)-1;
    m->at = (size_t)to;
    return to;
}

int close_nothing(thandle_t) { return 0; }

toff_t memory_size(thandle_t handle) { return static_cast<memory_file *>(handle)->content.size(); }

int map_nothing(thandle_t, void **, toff_t *) { return 0; }

void unmap_nothing(thandle_t, void *, toff_t) {}

struct tiff_closer {
    void operator()(TIFF *t) const { TIFFClose(t); }
};
struct options_freer {
    void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
};

// The strip-wise path: 1 or 3 samples of 8 or 16 bits, interleaved; grey
// that counts white as 0 is turned round.
bool read_plain(TIFF *t, uint16_t samples_per_pixel, uint16_t bits, uint16_t photometric, raster &out,
                std::string &message) {
    out.channels = samples_per_pixel;
    out.bits = bits;
    size_t stride = (size_t)out.width * samples_per_pixel;
    out.samples.resize(stride * (size_t)out.height);
    std::vector<uint8_t> line((size_t)TIFFScanlineSize(t));
    if (line.size() < stride * (bits / 8)) {
        message = "unexpected scanline size";
        return false;
    }
    for (int y = 0; y < out.height; y++) {
        if (TIFFReadScanline(t, line.data(), (uint32_t)y, 0) < 0) {
            if (message.empty())
                message = "cannot read row " + std::to_string(y);
            return false;
        }
        uint16_t *row = &out.samples[(size_t)y * stride];
        for (size_t i = 0; i < stride; i++) {
            uint16_t v;
            if (bits == 16)
                std::memcpy(&v, &line[2 * i], 2);
            else
                v = line[i];
            row[i] = photometric == PHOTOMETRIC_MINISWHITE ? (uint16_t)((bits == 16 ? 65535 : 255) - v) : v;
        }
    }
    return true;
}

} // namespace

bool read_tiff(const std::string &path, std::string_view content, raster &out, std::string &error) {
    std::string message;
    std::unique_ptr<TIFFOpenOptions, options_freer> options(TIFFOpenOptionsAlloc());
    if (!options) {
        error = "out of memory";
        return false;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_message, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(
        options.get(), [](TIFF *, void *, const char *, const char *, va_list) { return 1; }, nullptr);
    memory_file file{content};
    std::unique_ptr<TIFF, tiff_closer> t(
        TIFFClientOpenExt(path.c_str(), "rm", &file, read_memory, write_nothing, seek_memory, close_nothing,
                          memory_size, map_nothing, unmap_nothing, options.get()));
    if (!t) {
        error = message.empty() ? "not a readable TIFF file" : message;
        return false;
    }
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples_per_pixel = 1, photometric = 0, planar = PLANARCONFIG_CONTIG,
             unit = RESUNIT_INCH;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &samples_per_pixel);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    if (size_problem(width, height, error))
        return false;
    out.width = (int)width;
    out.height = (int)height;
    float res_x = 0, res_y = 0;
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(t.get(), TIFFTAG_XRESOLUTION, &res_x) &&
        TIFFGetField(t.get(), TIFFTAG_YRESOLUTION, &res_y) && res_x > 0 && res_y > 0 &&
        (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
        double per_inch = unit == RESUNIT_INCH ? 1.0 : 2.54;
        out.dpi_x = res_x * per_inch;
        out.dpi_y = res_y * per_inch;
    }

    bool plain = !TIFFIsTiled(t.get()) && planar == PLANARCONFIG_CONTIG && (bits == 8 || bits == 16) &&
                 ((samples_per_pixel == 1 &&
                   (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)) ||
                  (samples_per_pixel == 3 && photometric == PHOTOMETRIC_RGB));
    if (plain) {
        if (!read_plain(t.get(), samples_per_pixel, bits, photometric, out, message)) {
            error = message;
            return false;
        }
        return true;
    }
    std::vector<uint32_t> rgba((size_t)width * height);
    if (!TIFFReadRGBAImageOriented(t.get(), width, height, rgba.data(), ORIENTATION_TOPLEFT, 0)) {
        error = message.empty() ? "an image libtiff cannot convert" : message;
        return false;
    }
    out.channels = 4;
    out.bits = 8;
    out.samples.resize(rgba.size() * 4);
    for (size_t i = 0; i < rgba.size(); i++) {
        out.samples[4 * i] = (uint16_t)TIFFGetR(rgba[i]);
        out.samples[4 * i + 1] = (uint16_t)TIFFGetG(rgba[i]);
        out.samples[4 * i + 2] = (uint16_t)TIFFGetB(rgba[i]);
        out.samples[4 * i + 3] = (uint16_t)TIFFGetA(rgba[i]);
    }
    return true;
}

} // namespace imageio
