// BMP and binary PGM/PPM through stb_image (libstb), 16-bit PGM/PPM
// included. stb_image reads past the end of a short file as zeros, so the
// file's size is checked against what its header promises; a BMP file's
// resolution (its pixels per metre, which stb_image does not report) is
// read from the header's two fields.
#include <stb/stb_image.h>

#include <climits>
#include <cstring>
#include <memory>

#include "formats.h"

namespace imageio {

namespace {

struct stb_freer {
    void operator()(void *p) const { stbi_image_free(p); }
};

uint32_t little32(const unsigned char *b) {
    return b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

// A BMP file's stated size against its real one, and its resolution.
bool check_bmp(std::string_view content, raster &out, std::string &error) {
    const auto *header = reinterpret_cast<const unsigned char *>(content.data());
    if (content.size() < 18 || little32(header + 2) > content.size()) {
        error = "truncated (the file is shorter than its header says)";
        return false;
    }
    // BITMAPINFOHEADER and its successors: biXPelsPerMeter at 38, biYPelsPerMeter at 42.
    if (content.size() >= 46 && little32(header + 14) >= 40) {
        auto x = (int32_t)little32(header + 38), y = (int32_t)little32(header + 42);
        if (x > 0 && y > 0) {
            out.dpi_x = x * 0.0254;
            out.dpi_y = y * 0.0254;
        }
    }
    return true;
}

} // namespace

bool read_stb(std::string_view content, const std::string &kind, raster &out, std::string &error) {
    if (content.size() > (size_t)INT_MAX) {
        error = "too large for stb_image (more than 2 GiB)";
        return false;
    }
    const auto *bytes = reinterpret_cast<const stbi_uc *>(content.data());
    const int size = (int)content.size();
    if (kind == "BMP" && !check_bmp(content, out, error))
        return false;
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, size, &width, &height, &channels)) {
        error = std::string("not a readable image (") + stbi_failure_reason() + ")";
        if (kind == "PNM")
            error += "; binary PGM and PPM (P5, P6) are read";
        return false;
    }
    if (size_problem(width, height, error))
        return false;
    bool wide = stbi_is_16_bit_from_memory(bytes, size);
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
        std::unique_ptr<stbi_us, stb_freer> p(
            stbi_load_16_from_memory(bytes, size, &width, &height, &channels, 0));
        if (!p) {
            error = std::string("not a readable image (") + stbi_failure_reason() + ")";
            return false;
        }
        std::copy(p.get(), p.get() + count, out.samples.begin());
    } else {
        std::unique_ptr<stbi_uc, stb_freer> p(
            stbi_load_from_memory(bytes, size, &width, &height, &channels, 0));
        if (!p) {
            error = std::string("not a readable image (") + stbi_failure_reason() + ")";
            return false;
        }
        std::copy(p.get(), p.get() + count, out.samples.begin());
    }
    return true;
}

} // namespace imageio
