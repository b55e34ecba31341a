// BMP and binary PGM/PPM through stb_image (libstb), 16-bit PGM/PPM
// included. stb_image reads past the end of a short file as zeros, so the
// file's size is checked against what its header promises; a BMP file's
// resolution (its pixels per metre, which stb_image does not report) is
// read from the header's two fields.
#include <stb/stb_image.h>

#include <cstring>
#include <memory>

#include "formats.h"

namespace imageio {

namespace {

struct stb_freer {
    void operator()(void *p) const { stbi_image_free(p); }
};

long file_size(FILE *file) {
    if (fseek(file, 0, SEEK_END) != 0)
        return -1;
    long size = ftell(file);
    rewind(file);
    return size;
}

uint32_t little32(const unsigned char *b) {
    return b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

// A BMP file's stated size against its real one, and its resolution.
bool check_bmp(FILE *file, long size, raster &out, std::string &error) {
    unsigned char header[46] = {};
    size_t n = fread(header, 1, sizeof header, file);
    rewind(file);
    if (n < 18 || (long)little32(header + 2) > size) {
        error = "truncated (the file is shorter than its header says)";
        return false;
    }
    // BITMAPINFOHEADER and its successors: biXPelsPerMeter at 38, biYPelsPerMeter at 42.
    if (n >= 46 && little32(header + 14) >= 40) {
        auto x = (int32_t)little32(header + 38), y = (int32_t)little32(header + 42);
        if (x > 0 && y > 0) {
            out.dpi_x = x * 0.0254;
            out.dpi_y = y * 0.0254;
        }
    }
    return true;
}

} // namespace

bool read_stb(FILE *file, const std::string &kind, raster &out, std::string &error) {
    long size = file_size(file);
    if (size < 0) {
        error = "cannot tell the file's size";
        return false;
    }
    if (kind == "BMP" && !check_bmp(file, size, out, error))
        return false;
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_file(file, &width, &height, &channels)) {
        error = std::string("not a readable image (") + stbi_failure_reason() + ")";
        if (kind == "PNM")
            error += "; binary PGM and PPM (P5, P6) are read";
        return false;
    }
    if (size_problem(width, height, error))
        return false;
    bool wide = stbi_is_16_bit_from_file(file);
    long long data = (long long)width * height * channels * (wide ? 2 : 1);
    if (kind == "PNM" && data > size) {
        error = "truncated (the file holds fewer pixels than its header says)";
        return false;
    }
    out.width = width;
    out.height = height;
    out.channels = channels;
    out.bits = wide ? 16 : 8;
    size_t count = (size_t)width * (size_t)height * (size_t)channels;
    out.samples.resize(count);
    if (wide) {
        std::unique_ptr<stbi_us, stb_freer> p(stbi_load_from_file_16(file, &width, &height, &channels, 0));
        if (!p) {
            error = std::string("not a readable image (") + stbi_failure_reason() + ")";
            return false;
        }
        std::copy(p.get(), p.get() + count, out.samples.begin());
    } else {
        std::unique_ptr<stbi_uc, stb_freer> p(stbi_load_from_file(file, &width, &height, &channels, 0));
        if (!p) {
            error = std::string("not a readable image (") + stbi_failure_reason() + ")";
            return false;
        }
        std::copy(p.get(), p.get() + count, out.samples.begin());
    }
    return true;
}

} // namespace imageio
