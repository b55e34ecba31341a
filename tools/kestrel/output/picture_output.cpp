// The image's picture with outlines and scan lines, as SVG over an
// embedded PNG; lines keep their width however small the picture prints.
#include "output/picture_output.h"

#include <cstdio>

#include "image_file.h"

namespace host {

namespace {

std::string fmt(const char *format, double a, double b = 0, double c = 0, double d = 0) {
    char buf[160];
    snprintf(buf, sizeof buf, format, a, b, c, d);
    return buf;
}

std::string outline_points(const symbol_place &p) {
    std::string points;
    for (const auto &c : p.corner)
        points += fmt(points.empty() ? "%.1f,%.1f" : " %.1f,%.1f", c.x, c.y);
    return points;
}

} // namespace

std::string base64(const std::string &bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size())
            v |= (unsigned char)bytes[i + 1] << 8;
        if (i + 2 < bytes.size())
            v |= (unsigned char)bytes[i + 2];
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

std::string picture_svg(const graded_file &f, size_t shown) {
    const image_picture &pic = f.picture;
    std::string png, error;
    if (pic.pixels.empty() || !imageio::encode_png(pic.pixels.data(), pic.width, pic.height, png, error))
        return "";
    // Pixel centres at whole coordinates: the image spans -0.5 to width - 0.5.
    std::string svg =
        fmt("<svg class=\"picture\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-0.5 -0.5 %.0f %.0f\">",
            f.width, f.height);
    svg += fmt("<image x=\"-0.5\" y=\"-0.5\" width=\"%.0f\" height=\"%.0f\" preserveAspectRatio=\"none\" ",
               f.width, f.height) +
           "href=\"data:image/png;base64," + base64(png) + "\"/>";
    for (size_t k = 0; k < f.symbols.size(); k++) {
        if (k == shown || !f.symbols[k].in_image)
            continue;
        const symbol_place &p = f.symbols[k].place;
        svg += "<polygon class=\"other-outline\" points=\"" + outline_points(p) +
               "\" fill=\"none\" stroke=\"#757575\" stroke-width=\"1.2\" stroke-dasharray=\"4,3\" "
               "vector-effect=\"non-scaling-stroke\"/>";
        svg += fmt("<text x=\"%.1f\" y=\"%.1f\" font-size=\"%.1f\" fill=\"#757575\">%.0f</text>",
                   p.corner[0].x, p.corner[0].y, std::max(f.width, f.height) / 30.0, (double)(k + 1));
    }
    if (shown < f.symbols.size() && f.symbols[shown].in_image) {
        const symbol_place &p = f.symbols[shown].place;
        for (const auto &line : p.lines)
            svg += fmt("<line class=\"scan-line\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" ",
                       line.start.x, line.start.y, line.end.x, line.end.y) +
                   "stroke=\"#1565c0\" stroke-width=\"0.8\" stroke-opacity=\"0.8\" "
                   "vector-effect=\"non-scaling-stroke\"/>";
        svg +=
            "<polygon class=\"outline\" points=\"" + outline_points(p) +
            "\" fill=\"none\" stroke=\"#c62828\" stroke-width=\"1.5\" vector-effect=\"non-scaling-stroke\"/>";
    }
    return svg + "</svg>";
}

} // namespace host
