// Playing a match on a started frontend: each frame's pads come from an
// input script, and bots take over the ports they play, steering by the
// match as it stands before the frame (read from the core's savestate, from
// the real first state on). Tools, tests, benchmarks and fuzz targets all
// play matches through play_match.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "bots/bot.h"
#include "host/bsv_reader.h"
#include "host/input_script.h"
#include "host/savestate_body.h"
#include "sim/match_state.h"

namespace host {

// The four pads of one frame.
using FramePads = std::array<PadMask, pad_count>;

// Who holds which pad.
struct Players {
    const std::vector<FramePads>* movie = nullptr;  // the first frames' pads, whoever else plays
    const InputScript* script = nullptr;  // null: nothing held but the bots' pads
    bool bot[pad_count] = {};             // ports the bots play past the movie, overriding the script
    bots::BotMemory memory[pad_count] = {};
};

// Bots on all four ports.
Players all_bots();

// The pads of frame index `frame` (0 = the first frame played), given the
// match before it.
void choose_pads(Players& players, std::uint64_t frame, const larkspin::MatchState& before,
                 PadMask (&pads)[pad_count]);

// The pads of every frame of a movie, found by playing it through the started
// frontend from its savestate; the frontend is left at the movie's start
// (its savestate loaded). False with the reason in error, and the match as it
// was, when the core refuses the savestate or the movie does not play.
bool movie_frames(Frontend& frontend, const BsvMovie& movie, std::vector<FramePads>& frames, std::string& error);

// One frame just played.
struct PlayedFrame {
    long number;                            // 1 = the first frame played
    PadMask pads[pad_count];                // what was held
    const std::vector<std::uint8_t>* state;  // the savestate after it
    larkspin::MatchState before, after;     // the match record before and after it
};

// Plays up to `frames` frames, calling on_frame(const PlayedFrame&) after each;
// on_frame returns false to stop early. Returns the frames played, or -1 when
// the core wrote no savestate of a larkspin match.
template <typename OnFrame>
long play_match(Frontend& frontend, Players& players, long frames, OnFrame&& on_frame) {
    std::vector<std::uint8_t> state = save_state(frontend);
    if (!holds_match(state)) return -1;
    PlayedFrame played{0, {}, &state, match_in(state), {}};
    while (played.number < frames) {
        choose_pads(players, static_cast<std::uint64_t>(played.number), played.before, played.pads);
        run_frame(frontend, played.pads);
        state = save_state(frontend);
        if (!holds_match(state)) return -1;
        played.after = match_in(state);
        ++played.number;
        if (!on_frame(static_cast<const PlayedFrame&>(played))) break;
        played.before = played.after;
    }
    return played.number;
}

}  // namespace host
