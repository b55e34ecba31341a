// Image files for the measurement: PNG, JPEG, TIFF, BMP and PGM/PPM, 8 or 16
// bits, grey or colour, read through their libraries (libpng, libjpeg-turbo,
// libtiff, stb_image) into one grey image with the file's resolution and
// transfer curve, ready for the engine's verify_image.
#pragma once

#include <kestrel/verify.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace imageio {

// The channel a colour image is reduced to: the one the light would see.
enum class channel { red, green, blue, grey };

// Red for red light (from 600 nm, as 660 nm) and for an unknown wavelength
// (0: verifiers' usual 660 nm), green from 500 nm, blue below; the grey of
// all three (ITU-R BT.601 weights) for white light.
channel channel_for(int wavelength);
// "red", "green", "blue", "grey"; parse_channel takes these names.
const char *channel_name(channel c);
bool parse_channel(const std::string &name, channel &out);

struct image {
    std::string format; // "PNG", "JPEG", "TIFF", "BMP", "PNM"
    int width = 0, height = 0;
    int bits = 8;                // 8 or 16 per pixel, as the file held them
    std::vector<uint8_t> pixels; // rows top down; 16-bit pixels in the machine's byte order
    bool colour = false;         // the file was in colour, reduced to one channel
    double dpi_x = 0, dpi_y = 0; // from the file; 0 unknown
    // The file's transfer curve: VERIFY_TRANSFER_LINEAR when it states none.
    int transfer = VERIFY_TRANSFER_LINEAR;
    double gamma = 0;             // with VERIFY_TRANSFER_GAMMA
    bool transfer_stated = false; // the file stated a gamma or sRGB

    // The resolution for the engine: x and y alike, or their geometric mean
    // when the pixels are not square; 0 unknown.
    double dpi() const;
    // The engine's view of the pixels (resolution included).
    verify_image_t view() const;
};

// "PNG", "JPEG", "TIFF", "BMP" or "PNM" when a file's content starts with
// such an image's signature; "" otherwise.
std::string image_format(std::string_view content);

// An 8-bit grey image (rows top down) as the bytes of a PNG file; false
// with libpng's reason.
bool encode_png(const uint8_t *pixels, int width, int height, std::string &png, std::string &error);

// Decodes an image file's content, read whole beforehand; false with the
// reason, the path in front ("empty", "truncated", "not an image"...).
// Transparent parts lie on white paper.
bool decode_image(const std::string &path, std::string_view content, channel reduce_to, image &out,
                  std::string &error);

// Reads an image file and decodes it; false with the reason, the path in
// front ("missing" and the read's reasons as well).
bool load_image(const std::string &path, channel reduce_to, image &out, std::string &error);

} // namespace imageio
