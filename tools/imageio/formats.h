// The decoders behind load_image, one per library. Each fills a raster of
// the file's own channels and depth; load_image reduces it to grey.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image_file.h"

namespace imageio {

struct raster {
    int width = 0, height = 0;
    int channels = 0;              // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    int bits = 8;                  // 8 or 16
    std::vector<uint16_t> samples; // channels interleaved, rows top down
    double dpi_x = 0, dpi_y = 0;
    int transfer = VERIFY_TRANSFER_LINEAR;
    double gamma = 0;
    bool transfer_stated = false;
};

// Each decodes the file's whole content; false with the reason (without
// the path). libtiff names the file it reads: `path`.
bool read_png(std::string_view content, raster &out, std::string &error);
bool read_jpeg(std::string_view content, raster &out, std::string &error);
bool read_tiff(const std::string &path, std::string_view content, raster &out, std::string &error);
bool read_stb(std::string_view content, const std::string &kind, raster &out, std::string &error); // BMP, PNM

// The size every decoder checks before it allocates: a small file may
// claim a huge image.
bool size_problem(long long width, long long height, std::string &error);

} // namespace imageio
