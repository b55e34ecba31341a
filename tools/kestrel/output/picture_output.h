// A picture of a graded image for the report: a small copy of the image
// with each symbol's outline drawn on it, and one symbol's scan lines.
#pragma once

#include <string>

#include "grading/file_grading.h"

namespace host {

// An <svg> element in the image's pixel coordinates: the picture as an
// embedded PNG, the outline of the symbol `shown` (class "outline") with
// its scan lines (class "scan-line"), and the other symbols' outlines
// (class "other-outline") numbered. "" when the file kept no picture.
std::string picture_svg(const graded_file &f, size_t shown);

// Bytes as base64 (RFC 4648, with padding).
std::string base64(const std::string &bytes);

} // namespace host
