// The decoders' interface: what a symbology's reference decode receives and
// what it returns, and the table through which the engine finds the
// symbology of a profile.
//
// How to add a symbology:
//  1. Write verify/<family>.cpp with a function of the type decode_fn. It
//     reads one symbol whose first bar is widths[start] in the reading order
//     it is given (the engine calls it for both directions), and returns
//     true with every field of decode_output filled, or false with a failure
//     reason and how far it got. It keeps no state; it writes its data and
//     its reasons into the strings of decode_output (write_text), whose
//     room the engine reuses, so that a reading allocates nothing.
//  2. Declare its decoder object below and add a row to the table in
//     decoders.cpp; the row's place sets the order of auto-detection.
//  3. Use two_width.h (a reference threshold per character) or
//     similar_edge.h (edge-to-similar-edge measurements) for the character
//     widths and the decodability, so that every symbology of a kind is read
//     and graded the same way.
//  4. Add known-answer rows to tests/verify and a peer row to the
//     cross-check harness (tests/verify/peer_cases.cpp).
#pragma once

#include <kestrel/verify.h>

#include <charconv>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

namespace verify {

// One reading direction of a profile's elements: widths in samples, edge
// to edge. Even indices are spaces and odd indices bars; the first and the
// last element are spaces (the light regions at the ends of the profile,
// of width 0 when the profile begins or ends in a bar). A symbol's
// quiet zones are the spaces just before its first and after its last bar.
struct decode_input {
    std::span<const double> widths;
    const verify_options_t &options;
};

// What a decoder reads of a symbol, but its texts.
struct decode_figures {
    double decodability = 0; // V of the symbology's reference decode, 0..1
    int last = 0;            // index of the symbol's last bar in widths
    double module = 0;       // X-dimension in samples
    // Least widths, in samples, that the symbology asks of the space before
    // the first bar and after the last one.
    double quiet_before = 0, quiet_after = 0;
    // Dimensional figures of two-width symbologies (two_width true): the
    // wide:narrow ratio with its allowed range (0 and 0: none) and the bar
    // gain in samples; the engine measures the gain of the others from
    // their module widths. The widest inter-character gap of discrete ones
    // and its limit, in samples (0 where there are none).
    bool two_width = false;
    double ratio = 0, ratio_min = 0, ratio_max = 0;
    double gain = 0;
    double gap_max = 0, gap_limit = 0;
    // The character whose decodability is the symbol's: its first element
    // (0 is the symbol's first bar), its element count and its position
    // among the symbol's characters (1 the first). limit_element -1: none.
    int limit_element = -1, limit_elements = 0, limit_position = 0;
    // On failure: the index of the element where it stopped (the engine
    // reports the reason of the decoder that got furthest).
    int reached = 0;
    // Set by the engine before the call: a failure that stops at or before
    // this element is not reported, as an earlier attempt got as far; its
    // reason is left unwritten.
    int unreported_up_to = std::numeric_limits<int>::min();
};

struct decode_output : decode_figures {
    std::string identifier; // "]A0": "]", the identifier letter, the modifier
    std::string data;       // the data as transmitted after the identifier
    std::string
        limit_text;      // the limiting character's text ("A", "7"), or its role ("start", "stop", "guard")
    std::string failure; // on failure: why

    // Back to a fresh result, its texts empty but keeping their room, so
    // that a result reused from attempt to attempt allocates nothing.
    void reset() {
        static_cast<decode_figures &>(*this) = decode_figures();
        identifier.clear();
        data.clear();
        limit_text.clear();
        failure.clear();
    }
    // Exchanges two results, their texts' room with them: member by member,
    // rather than std::swap's three moves of the whole.
    friend void swap(decode_output &a, decode_output &b) noexcept {
        std::swap(static_cast<decode_figures &>(a), static_cast<decode_figures &>(b));
        a.identifier.swap(b.identifier);
        a.data.swap(b.data);
        a.limit_text.swap(b.limit_text);
        a.failure.swap(b.failure);
    }
};

// Reads the symbol whose first bar is widths[start] (start is odd).
using decode_fn = bool (*)(const decode_input &in, int start, decode_output &out);

struct decoder {
    verify_symbology_t symbology;
    decode_fn decode;
    // Whether a reading whose decodability grades 0 is refused (marginal.h).
    bool marginal_floor;
    // Whether a reading with a quiet zone under half its minimum is refused
    // as a possible fragment of a longer symbol (marginal.h).
    bool fragment_floor;
};

// Whether the options let more than one symbology be tried: auto-detection,
// where a short symbol of a symbology without a check of its own is more
// likely a piece of another symbol than a symbol.
inline bool several_symbologies(const verify_options_t &options) {
    unsigned s = options.symbologies & ((1u << VERIFY_SYMBOLOGIES) - 1);
    return options.symbologies == 0 || (s & (s - 1)) != 0;
}

extern const decoder code39_decoder;
extern const decoder itf_decoder;
extern const decoder codabar_decoder;
extern const decoder msi_decoder;
extern const decoder databar_decoder;
extern const decoder ean_upc_decoder;
extern const decoder code128_decoder;
extern const decoder code93_decoder;

// The decoders in the order auto-detection tries them.
std::span<const decoder *const> decoder_table();

// Writes pieces of text (strings, characters, whole numbers) one after
// the other into `into`, in place of what it held and in the room it has.
template <typename... Piece> void write_text(std::string &into, const Piece &...pieces) {
    into.clear();
    auto add = [&into](const auto &piece) {
        using type = std::decay_t<decltype(piece)>;
        if constexpr (std::is_same_v<type, char>) {
            into.push_back(piece);
        } else if constexpr (std::is_integral_v<type>) {
            char digits[24];
            into.append(digits, std::to_chars(digits, digits + sizeof digits, piece).ptr);
        } else {
            into.append(piece);
        }
    };
    (add(pieces), ...);
}

// A failed decode whose reason is already written into out.failure (see
// decode_failure).
inline bool decode_failure_written(decode_output &out, int reached) {
    out.reached = reached;
    if (reached <= out.unreported_up_to)
        out.failure.clear();
    return false;
}

// Shorthand for a failed decode. `why` is the reason: a string, or a
// function that writes one into the string it is given (write_text) where
// building it takes work. Either is only written when the failure will be
// reported: on a profile without a symbol nearly every attempt fails where
// another already did, and building the reasons that nobody reads was a
// good part of grading such a profile.
template <typename Why> bool decode_failure(decode_output &out, int reached, Why &&why) {
    if (reached > out.unreported_up_to) {
        if constexpr (std::is_invocable_v<Why, std::string &>)
            why(out.failure);
        else
            out.failure = std::forward<Why>(why);
    }
    return decode_failure_written(out, reached);
}

} // namespace verify
