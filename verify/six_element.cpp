// Reading a symbol of six-element characters from its start character to
// its termination bar.
#include "six_element.h"
#include "rounding.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace verify {

int read_six(const double *w, int modules, const edge_index &index, similar_edge_char &c) {
    if (!measure_similar_edges(w, six_elements, modules, c))
        return -1;
    int key = edge_key(c.sums.data());
    return key < 0 ? -1 : index[(size_t)key];
}

namespace {

// The character whose first bar is w[i]: its value, or -1 with the reason
// in out (`position` counts from 1 at the start character).
int read_char(const six_element_symbology &s, std::span<const double> w, int i, int position,
              similar_edge_char &c, decode_output &out) {
    // The last element of a character is a space; a bar must follow it.
    if (i + six_elements > (int)w.size() - 1) {
        decode_failure(out, i, position == 1 ? "no start character" : "no stop character");
        return -1;
    }
    int value = read_six(&w[(size_t)i], s.modules, *s.index, c);
    const char *failed = value < 0 ? "" : s.self_check ? s.self_check(&w[(size_t)i], c, value) : nullptr;
    if (!failed)
        return value;
    if (position == 1)
        decode_failure(out, i, "no start character");
    else if (value < 0)
        decode_failure(out, i, [&](std::string &why) {
            write_text(why, "symbol character ", position, " is not a ", s.name, " character");
        });
    else
        decode_failure(
            out, i, [&](std::string &why) { write_text(why, "symbol character ", position, " ", failed); });
    return -1;
}

// Values kept per thread, given back after a symbol of more characters
// than kept_values grew them.
constexpr size_t kept_values = 4096;
thread_local six_element_symbol symbol_kept;

} // namespace

six_element_symbol &six_element_room() {
    if (symbol_kept.values.capacity() > kept_values)
        symbol_kept.values = {};
    return symbol_kept;
}

bool no_start(const six_element_symbology &s, std::span<const double> w, int start, decode_output &out) {
    if (start + six_elements > (int)w.size() - 1)
        return false;
    const double *x = &w[(size_t)start];
    // The character's width summed in the order measure_similar_edges
    // sums it, so that each E is the one it finds.
    double p = 0;
    for (int k = 0; k < six_elements; k++)
        p += x[k];
    if (!(p > 0))
        return false;
    double unit = p / s.modules;
    int e1 = nearest_modules(x[0] + x[1], unit), e2 = nearest_modules(x[1] + x[2], unit);
    if (e1 >= 0 && e1 <= 7 && e2 >= 0 && e2 <= 7 && (s.start_sums >> (8 * e1 + e2) & 1))
        return false;
    decode_failure(out, start, "no start character");
    return true;
}

bool read_six_element_symbol(const six_element_symbology &s, std::span<const double> w, int start,
                             six_element_symbol &symbol, decode_output &out) {
    similar_edge_char c;
    std::vector<uint8_t> room = std::move(symbol.values);
    room.clear();
    symbol = six_element_symbol();
    symbol.values = std::move(room);
    symbol.start = read_char(s, w, start, 1, c, out);
    if (symbol.start < 0)
        return false;
    if (symbol.start < s.start_min || symbol.start > s.start_max)
        return decode_failure(out, start, "no start character");
    auto see = [&](double v, int element, int position, int value) {
        if (v < symbol.decodability || symbol.limit_element < 0) {
            symbol.decodability = std::min(symbol.decodability, v);
            symbol.limit_element = element;
            symbol.limit_position = position;
            symbol.limit_value = value;
        }
    };
    see(c.decodability, start, 1, symbol.start);
    int i = start + six_elements;
    for (;; i += six_elements) {
        int value = read_char(s, w, i, (int)symbol.values.size() + 2, c, out);
        if (value < 0)
            return false;
        see(c.decodability, i, (int)symbol.values.size() + 2, value);
        if (value == s.stop)
            break;
        if (value >= s.start_min && value <= s.start_max)
            return decode_failure(out, i, "a start character inside the symbol");
        symbol.values.push_back((uint8_t)value);
    }

    // The termination bar, then a space: the stop's last space and the bar
    // measured edge to similar edge at the stop's module; its margin counts
    // in the decodability.
    int bar = i + six_elements;
    if (bar + 1 > (int)w.size() - 1)
        return decode_failure(out, i, "no termination bar");
    double e = (w[(size_t)bar - 1] + w[(size_t)bar]) / c.module;
    if (round_to_long(e) != 1 + s.termination_modules)
        return decode_failure(out, i, "no termination bar after the stop character");
    see(1 - 2 * std::abs(e - (1 + s.termination_modules)), bar - 1, (int)symbol.values.size() + 2, -1);
    out.last = bar;

    double span = 0;
    for (int k = start; k <= bar; k++)
        span += w[(size_t)k];
    symbol.module = span / (s.modules * ((int)symbol.values.size() + 2) + s.termination_modules);
    return true;
}

} // namespace verify
