// JPEG through libjpeg-turbo: 8-bit grey or colour (converted to RGB), with
// the JFIF density. libjpeg reports errors by longjmp, so everything with a
// destructor is made before setjmp; a file that ends early, which libjpeg
// only warns of (filling the rest with grey), is refused as truncated.
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>

#include "formats.h"

namespace imageio {

namespace {

struct error_manager {
    jpeg_error_mgr base; // first, so libjpeg's pointer to it is one to this
    jmp_buf jump;
    std::string message;
};

void on_error(j_common_ptr info) {
    auto *e = reinterpret_cast<error_manager *>(info->err);
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    if (e->message.empty())
        e->message = text;
    longjmp(e->jump, 1);
}

void on_message(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
        reinterpret_cast<error_manager *>(info->err)->message =
            "truncated (the file ends before the image does)";
        on_error(info);
    }
}

struct decompressor {
    jpeg_decompress_struct info{};
    bool made = false;
    ~decompressor() {
        if (made)
            jpeg_destroy_decompress(&info);
    }
};

} // namespace

bool read_jpeg(std::string_view content, raster &out, std::string &error) {
    error_manager errors;
    decompressor d;
    std::vector<JSAMPLE> row;
    d.info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_error;
    errors.base.emit_message = on_message;
    if (setjmp(errors.jump)) {
        error = errors.message.empty() ? "not a readable JPEG file" : errors.message;
        return false;
    }
    jpeg_create_decompress(&d.info);
    d.made = true;
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char *>(content.data()),
                 (unsigned long)content.size());
    jpeg_read_header(&d.info, TRUE);
    if (size_problem(d.info.image_width, d.info.image_height, error))
        return false;
    bool grey = d.info.jpeg_color_space == JCS_GRAYSCALE;
    d.info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    if (d.info.saw_JFIF_marker && d.info.X_density > 0 && d.info.Y_density > 0 &&
        (d.info.density_unit == 1 || d.info.density_unit == 2)) {
        double per_inch = d.info.density_unit == 1 ? 1.0 : 2.54; // 1 dots per inch, 2 per cm
        out.dpi_x = d.info.X_density * per_inch;
        out.dpi_y = d.info.Y_density * per_inch;
    }
    jpeg_start_decompress(&d.info);
    out.width = (int)d.info.output_width;
    out.height = (int)d.info.output_height;
    out.channels = d.info.output_components;
    out.bits = 8;
    size_t stride = (size_t)out.width * (size_t)out.channels;
    out.samples.resize(stride * (size_t)out.height);
    row.resize(stride);
    while (d.info.output_scanline < d.info.output_height) {
        size_t y = d.info.output_scanline;
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&d.info, rows, 1);
        std::copy(row.begin(), row.end(), out.samples.begin() + (ptrdiff_t)(y * stride));
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

} // namespace imageio
