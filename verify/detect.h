// Finding a profile's symbol: every allowed decoder, both reading
// directions, the first bar of the profile first and then every bar after
// a space wide enough to be a quiet zone.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "decoder.h"

namespace verify {

struct detection {
    bool decoded = false;
    verify_symbology_t symbology = VERIFY_NONE;
    bool reversed = false;
    // Indices of the symbol's first and last bar in the forward widths.
    int first = -1, last = -1;
    // The measured spaces before the first bar and after the last one, in
    // reading order.
    double quiet_before = 0, quiet_after = 0;
    decode_output out;
    std::string failure; // with the symbology's name in front

    // Back to nothing found, keeping the room of its strings.
    void reset() {
        out.reset();
        failure.clear();
        decoded = false;
        symbology = VERIFY_NONE;
        reversed = false;
        first = last = -1;
        quiet_before = quiet_after = 0;
    }
};

// What finding a symbol reuses from one profile to the next, so that it
// allocates nothing once its vector and strings have grown.
struct detect_room {
    std::vector<double> turned; // widths in reverse order
    decode_output attempt;      // the reading under way
};

// Finds the symbol of `widths` (profile order, laid out as decode_input
// describes) into `found`.
void detect(std::span<const double> widths, const verify_options_t &options, detect_room &room,
            detection &found);

// Reads the symbol of one symbology whose reading starts at the bar
// widths[start] (profile order; the last bar of the symbol when reversed)
// into `found`.
void decode_at(std::span<const double> widths, const verify_options_t &options, verify_symbology_t symbology,
               bool reversed, int start, detect_room &room, detection &found);

} // namespace verify
