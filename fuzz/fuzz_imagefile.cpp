// Fuzzes the image and profile file readers on a file's content as read
// from disk or a pipe: whatever the bytes, each reader either refuses them
// with a reason that names the file, or gives an image whose pixels fill
// its size, or a profile of values in range.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "image_file.h"
#include "profile_file.h"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "imagefile: %s\n", what);
        abort();
    }
}

const std::string name = "input";

void check_image(std::string_view content) {
    imageio::image img;
    std::string error;
    if (!imageio::decode_image(name, content, imageio::channel::red, img, error)) {
        check(error.rfind(name + ": ", 0) == 0 && error.size() > name.size() + 2,
              "a refusal without its reason");
        return;
    }
    check(error.empty(), "an error beside an image");
    check(img.width >= 1 && img.height >= 1 && (long long)img.width * img.height <= VERIFY_IMAGE_MAX_PIXELS,
          "an image of a size out of range");
    check(img.bits == 8 || img.bits == 16, "a depth other than 8 or 16 bits");
    check(img.pixels.size() == (size_t)img.width * (size_t)img.height * (size_t)(img.bits / 8),
          "pixels that do not fill the image");
    check(img.dpi() >= 0, "a negative resolution");
    check(img.format == imageio::image_format(content), "a format other than its signature's");
}

void check_profile(std::string_view content) {
    imageio::profile_data p;
    std::string error;
    if (!imageio::parse_profile(name, content, p, error)) {
        check(error.rfind(name + ":", 0) == 0, "a refusal without the file's name");
        return;
    }
    check(!p.samples.empty() || !p.reflectance.empty(), "a profile of nothing");
    check(p.reflectance.empty() || p.samples.empty() || p.samples.size() == p.reflectance.size(),
          "samples and reflectances that do not match");
    for (double r : p.reflectance)
        check(r >= 0 && r <= 1, "a reflectance out of 0..1");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view content(reinterpret_cast<const char *>(data), size);
    check_image(content);
    check_profile(content);
    return 0;
}
