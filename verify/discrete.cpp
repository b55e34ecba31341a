// Discrete symbols: characters read one by one with the gap after each
// checked against the symbology's limit at that character's narrow width;
// X, the wide:narrow ratio and the gain from all characters once read.
#include "discrete.h"

#include <algorithm>
#include <vector>

namespace verify {

// Steps through the symbol one character at a time; each character's shape is kept so that X,
// ratio and gain can be found from all of them once the stop is read.
bool read_discrete(const decode_input &in, int start, const discrete_symbology &s, discrete_symbol &symbol,
                   decode_output &out) {
    auto w = in.widths;
    int n = (int)w.size();
    symbol = discrete_symbol();
    std::string &chars = out.data;
    chars.clear();
    std::vector<two_width_shape> &shapes = shape_room();
    for (int i = start;; i += s.elements + 1) {
        int count = (int)chars.size();
        // A character needs its own widths plus the space after it, up to the profile's trailing
        // space at n-1. For example, with 9 elements, n = 11 and i = 1, 1 + 9 = 10 = n-1, so the
        // character fits and is at_end.
        if (i + s.elements > n - 1)
            return decode_failure(out, i, count ? "no stop character" : "too few elements for a character");
        // Where the reason would not be reported (an earlier attempt got
        // as far), a first character that cannot be a start is not read.
        if (count == 0 && i <= out.unreported_up_to && !s.may_start(&w[(size_t)i]))
            return decode_failure(out, i, "");
        two_width_char c;
        char ch = s.read_char(&w[(size_t)i], c);
        if (!ch)
            return decode_failure(out, i, [&](std::string &why) {
                write_text(why, "character ", count + 1, " is not a ", s.name, " character");
            });
        if (count == 0 && !s.is_start_stop(ch))
            return decode_failure(out, i, "no start character");
        chars += ch;
        // The first character always sets the limit, since decodability starts at 1. Later ones
        // take it only when strictly lower, so the first of equal characters stays the limit.
        if (c.decodability < symbol.decodability || count == 0) {
            symbol.decodability = std::min(symbol.decodability, c.decodability);
            symbol.limit_char = count;
            symbol.limit_element = i;
        }
        shapes.push_back(shape_of(&w[(size_t)i], c.pattern, s.elements, true));
        bool at_end = i + s.elements == n - 1;
        double gap = at_end ? 0 : w[(size_t)(i + s.elements)];
        // A gap counts as an end when it is wider than the limit at this character's own narrow
        // mean; the end of the profile also counts.
        bool ends = at_end || gap > s.gap_limit(shapes.back().narrow_mean, in.options.mm_per_sample);
        if (count > 0 && s.is_start_stop(ch)) {
            if (!ends)
                return decode_failure(out, i, "a start/stop character inside the symbol");
            symbol.last = i + s.elements - 1;
            symbol.shape = dimensions_of(shapes.data(), shapes.size());
            // The limit is worked out again at the whole symbol's X, for reporting.
            symbol.gap_limit = s.gap_limit(symbol.shape.x, in.options.mm_per_sample);
            return true;
        }
        if (at_end)
            return decode_failure(out, i + s.elements, "no stop character");
        if (ends)
            return decode_failure(out, i + s.elements, [&](std::string &why) {
                write_text(why, "the gap after character ", count + 1, " is too wide");
            });
        symbol.gap_max = std::max(symbol.gap_max, gap);
    }
}

// limit_element is made relative to start, so 0 is the first bar. The limit text indexes out.data,
// which must still hold read_discrete's characters.
void report_discrete(const discrete_symbol &symbol, int start, int elements, decode_output &out) {
    out.last = symbol.last;
    out.decodability = symbol.decodability;
    out.module = symbol.shape.x;
    out.ratio = symbol.shape.ratio;
    out.gain = symbol.shape.gain;
    out.gap_max = symbol.gap_max;
    out.gap_limit = symbol.gap_limit;
    out.limit_element = symbol.limit_element - start;
    out.limit_elements = elements;
    out.limit_position = symbol.limit_char + 1;
    out.limit_text = std::string(1, out.data[(size_t)symbol.limit_char]);
}

} // namespace verify
