// PNG through libpng: 1 to 16 bits, grey, palette or colour, with pHYs
// (resolution), gAMA (gamma) and sRGB. libpng reports errors by longjmp, so
// everything with a destructor is made before setjmp.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "formats.h"

namespace imageio {

namespace {

struct reader_state {
    std::string_view rest; // the content not yet read
    std::string error;
};

void on_error(png_structp png, png_const_charp message) {
    auto *state = static_cast<reader_state *>(png_get_error_ptr(png));
    if (state->error.empty())
        state->error = message;
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Reads on through the content; a short read is a truncated file, said so.
void read_bytes(png_structp png, png_bytep data, size_t length) {
    auto *state = static_cast<reader_state *>(png_get_io_ptr(png));
    if (state->rest.size() < length) {
        state->error = "truncated (the file ends before the image does)";
        png_longjmp(png, 1);
    }
    std::memcpy(data, state->rest.data(), length);
    state->rest.remove_prefix(length);
}

struct png_reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~png_reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

} // namespace

bool read_png(std::string_view content, raster &out, std::string &error) {
    reader_state state{content, ""};
    png_reader r;
    std::vector<png_bytep> rows;
    std::vector<uint8_t> bytes;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (!r.png || !(r.info = png_create_info_struct(r.png))) {
        error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(r.png))) {
        error = state.error.empty() ? "not a readable PNG file" : state.error;
        return false;
    }
    png_set_read_fn(r.png, &state, read_bytes);
    png_read_info(r.png, r.info);
    png_uint_32 width = png_get_image_width(r.png, r.info), height = png_get_image_height(r.png, r.info);
    if (size_problem(width, height, error))
        return false;

    png_uint_32 res_x = 0, res_y = 0;
    int unit = 0;
    if (png_get_pHYs(r.png, r.info, &res_x, &res_y, &unit) && unit == PNG_RESOLUTION_METER) {
        out.dpi_x = res_x * 0.0254;
        out.dpi_y = res_y * 0.0254;
    }
    int intent = 0;
    double gamma = 0;
    if (png_get_sRGB(r.png, r.info, &intent)) {
        out.transfer = VERIFY_TRANSFER_SRGB;
        out.transfer_stated = true;
    } else if (png_get_gAMA(r.png, r.info, &gamma) && gamma > 0) {
        out.transfer = VERIFY_TRANSFER_GAMMA;
        out.gamma = gamma;
        out.transfer_stated = true;
    }

    // Palettes and grey below 8 bits to 8 bits, transparency to alpha, 16-bit
    // samples in the machine's order.
    png_set_expand(r.png);
    png_set_tRNS_to_alpha(r.png);
    if (png_get_bit_depth(r.png, r.info) == 16)
        png_set_swap(r.png);
    png_read_update_info(r.png, r.info);
    out.width = (int)width;
    out.height = (int)height;
    out.channels = png_get_channels(r.png, r.info);
    out.bits = png_get_bit_depth(r.png, r.info) == 16 ? 16 : 8;
    size_t row_bytes = png_get_rowbytes(r.png, r.info);
    bytes.resize(row_bytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; y++)
        rows[y] = &bytes[y * row_bytes];
    png_read_image(r.png, rows.data());
    png_read_end(r.png, nullptr);

    size_t count = (size_t)width * height * (size_t)out.channels;
    if (out.bits == 16) {
        out.samples.resize(count);
        for (size_t i = 0; i < count; i++)
            std::memcpy(&out.samples[i], &bytes[2 * i], 2);
    } else {
        out.samples.assign(bytes.begin(), bytes.begin() + (ptrdiff_t)count);
    }
    return true;
}

namespace {

struct writer_state {
    std::string *out;
    std::string error;
};

void on_write_error(png_structp png, png_const_charp message) {
    auto *state = static_cast<writer_state *>(png_get_error_ptr(png));
    if (state->error.empty())
        state->error = message;
    png_longjmp(png, 1);
}

void write_bytes(png_structp png, png_bytep data, size_t length) {
    static_cast<writer_state *>(png_get_io_ptr(png))
        ->out->append(reinterpret_cast<const char *>(data), length);
}

void flush_nothing(png_structp) {}

struct png_writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~png_writer() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

} // namespace

bool encode_png(const uint8_t *pixels, int width, int height, std::string &png, std::string &error) {
    png.clear();
    writer_state state{&png, ""};
    png_writer w;
    if (size_problem(width, height, error))
        return false;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_write_error, on_warning);
    if (!w.png || !(w.info = png_create_info_struct(w.png))) {
        error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(w.png))) {
        error = state.error.empty() ? "the PNG could not be written" : state.error;
        return false;
    }
    png_set_write_fn(w.png, &state, write_bytes, flush_nothing);
    png_set_IHDR(w.png, w.info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    for (int y = 0; y < height; y++)
        png_write_row(w.png, pixels + (size_t)y * (size_t)width);
    png_write_end(w.png, nullptr);
    return true;
}

} // namespace imageio
