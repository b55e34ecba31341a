// The decoder table and auto-detection.
#include "detect.h"

#include "marginal.h"

#include <algorithm>
#include <string>
#include <vector>

namespace verify {

namespace {

// Symbologies whose characters check themselves best come first (the
// (n,k) ones before Code 39), Interleaved 2 of 5 and then MSI, whose
// characters carry no such check, last, so that they never claim a profile
// that another one reads.
const decoder *const table[] = {
    &databar_decoder, &ean_upc_decoder, &code128_decoder, &code93_decoder,
    &code39_decoder,  &codabar_decoder, &itf_decoder,     &msi_decoder,
};

// A space counts as a possible quiet zone when it is at least this many
// times as wide as the widest of the three elements after it.
constexpr double quiet_ratio = 2;

// Fills `found` with a decoder's reading from widths[start] in the
// reading order `w` (reversed when `reversed`); n elements in all.
void take(detection &found, const decoder &dec, std::span<const double> w, bool reversed, int start,
          decode_output &out) {
    int n = (int)w.size();
    found.decoded = true;
    found.symbology = dec.symbology;
    found.reversed = reversed;
    found.first = reversed ? n - 1 - out.last : start;
    found.last = reversed ? n - 1 - start : out.last;
    found.quiet_before = w[(size_t)(start - 1)];
    found.quiet_after = w[(size_t)(out.last + 1)];
    swap(found.out, out); // the attempt's room for the next one
    found.failure.clear();
}

// A reading too marginal for its symbology's checks, or too likely a piece
// of a longer symbol, refused with the reason (marginal.h). `w` and `start`
// as the decoder was given them.
bool refused(const decoder &dec, std::span<const double> w, int start, decode_output &out) {
    if (dec.marginal_floor && too_marginal(out, out.last, out.decodability))
        return true;
    return dec.fragment_floor && too_partial(out, w[(size_t)(start - 1)], w[(size_t)(out.last + 1)]);
}

// A decoder's failure with its symbology's name in front.
void set_failure(std::string &failure, const decoder &dec, const decode_output &out) {
    failure.assign(verify_symbology_name(dec.symbology)).append(": ").append(out.failure);
}

} // namespace

std::span<const decoder *const> decoder_table() { return table; }

void decode_at(std::span<const double> widths, const verify_options_t &options, verify_symbology_t symbology,
               bool reversed, int start, detect_room &room, detection &found) {
    found.reset();
    int n = (int)widths.size();
    std::span<const double> w = widths;
    if (reversed) {
        room.turned.assign(widths.rbegin(), widths.rend());
        w = room.turned;
        start = n - 1 - start;
    }
    decode_output &out = room.attempt;
    for (const decoder *dec : table) {
        if (dec->symbology != symbology)
            continue;
        out.reset();
        if (start > 0 && start < n - 1 && dec->decode({w, options}, start, out) &&
            !refused(*dec, w, start, out))
            take(found, *dec, w, reversed, start, out);
        else
            set_failure(found.failure, *dec, out);
    }
}

void detect(std::span<const double> widths, const verify_options_t &options, detect_room &room,
            detection &best) {
    best.reset();
    int n = (int)widths.size();
    if (n < 3) {
        best.failure = "no bars";
        return;
    }
    room.turned.assign(widths.rbegin(), widths.rend());
    std::span<const double> directions[2] = {widths, room.turned};

    bool any = false;
    int furthest = -1;
    auto attempt = [&](const decoder &dec, int d, int start) {
        decode_output &out = room.attempt;
        out.reset();
        out.unreported_up_to = start + furthest; // as the test below drops them
        if (dec.decode({directions[d], options}, start, out) && !refused(dec, directions[d], start, out)) {
            take(best, dec, directions[d], d == 1, start, out);
            return true;
        }
        if (out.reached - start > furthest) {
            furthest = out.reached - start;
            set_failure(best.failure, dec, out);
        }
        return false;
    };
    auto allowed = [&](const decoder &dec) {
        return options.symbologies == 0 || (options.symbologies & VERIFY_MASK(dec.symbology)) != 0;
    };

    // The first bar in each direction for every decoder, then every bar
    // after a space that may be a quiet zone.
    for (const decoder *dec : table) {
        if (!allowed(*dec))
            continue;
        any = true;
        for (int d = 0; d < 2; d++)
            if (attempt(*dec, d, 1))
                return;
    }
    if (!any) {
        best.failure = "no decoder for the symbologies asked for";
        return;
    }
    // Where no decoder got past the start of a symbol, no one reason says
    // more than that.
    if (furthest <= 0 && several_symbologies(options))
        best.failure = "no start of a symbol of the symbologies tried";
    for (int d = 0; d < 2; d++) {
        auto w = directions[d];
        for (int i = 3; i + 1 < n; i += 2) {
            double next = std::max({w[(size_t)i], w[(size_t)(i + 1)], w[(size_t)std::min(i + 2, n - 1)]});
            if (w[(size_t)(i - 1)] < quiet_ratio * next)
                continue;
            for (const decoder *dec : table)
                if (allowed(*dec) && attempt(*dec, d, i))
                    return;
        }
    }
}

} // namespace verify
