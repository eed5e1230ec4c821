// A match played on a started frontend (frontend/frontend.h), frame by frame:
// who holds each pad, and movies split into the frames they play. larkspin-host,
// the web player, the tests, benchmarks and fuzz targets all choose a frame's
// pads and split a movie here, and only here.
//
//     play::Players players = play::all_bots();
//     play::play_match(f, players, 600, [](const play::PlayedFrame& frame) { return true; });
//
// A frame's pads come, port by port, from the movie being played (while it
// lasts, for every port), else from a bot (steering by the match as it stands
// before the frame, read from the core's savestate), else from the input
// script, else from the pads a person holds.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bots/bot.h"
#include "formats/bsv_reader.h"
#include "formats/input_script.h"
#include "formats/savestate_body.h"
#include "frontend/frontend.h"
#include "sim/match_state.h"

namespace play {

using frontend::Frontend;
using frontend::pad_count;
using frontend::PadMask;

// The four pads of one frame.
using FramePads = std::array<PadMask, pad_count>;

// Who holds which pad.
struct Players {
    std::span<const FramePads> movie;              // the first frames' pads, whoever else plays
    const formats::InputScript* script = nullptr;  // null: the held pads below
    PadMask held[pad_count] = {};                  // a person's pads, where no script or bot plays
    bool bot[pad_count] = {};                      // ports the bots play past the movie
    bots::BotMemory memory[pad_count] = {};
};

// Bots on all four ports.
Players all_bots();

// The pads of frame index `frame` (0 = the first frame played), given the
// match before it. The bots wait for the movie's end and start from there
// with the memories they have.
void choose_pads(Players& players, std::uint64_t frame, const larkspin::MatchState& before,
                 PadMask (&pads)[pad_count]);

// Splits up to `frames` more frames off a movie being played by `play`,
// through the core as the last frame split left it (where the movie starts
// for the first: its savestate loaded): each frame runs on the movie's answers, unheard and unseen,
// and on_frame(const PadMask (&)[pad_count]) takes the pads that tell the
// core what the movie told it. False, with the reason in error, when the
// movie is refused there (formats::MoviePlay) or on_frame stops it.
template <typename OnFrame>
bool split_movie(Frontend& frontend, formats::MoviePlay& play, std::size_t frames, OnFrame&& on_frame,
                 std::string& error) {
    const bool picture = frontend.keep_picture, sound = frontend.keep_sound;
    frontend.keep_picture = frontend.keep_sound = false;
    const PadMask none[pad_count] = {};
    bool going = true;
    for (std::size_t i = 0; going && i < frames && !play.done(); ++i) {
        going = play.step(
            [&](frontend::AnswerStream& stream) {
                frontend.recorded = &stream;
                run_frame(frontend, none);
                frontend.recorded = nullptr;
                return std::span<const frontend::InputQuery>(frontend.input_queries);
            },
            on_frame, error);
    }
    frontend.keep_picture = picture;
    frontend.keep_sound = sound;
    return going;
}

// The pads of every frame of a movie, split from it at once from its
// savestate (a movie without one plays on the core as it stands); the
// frontend is left at the movie's start. False with the reason
// in error, and the match as it was, when the core refuses the savestate or
// the movie does not play.
bool movie_frames(Frontend& frontend, const formats::BsvMovie& movie, std::vector<FramePads>& frames,
                  std::string& error);

// One frame just played.
struct PlayedFrame {
    long number;                             // 1 = the first frame played
    PadMask pads[pad_count];                 // what was held
    const std::vector<std::uint8_t>* state;  // the savestate after it
    larkspin::MatchState before, after;      // the match record before and after it
};

// Plays up to `frames` frames, calling on_frame(const PlayedFrame&) after each;
// on_frame returns false to stop early. Returns the frames played, or -1 when
// the core wrote no savestate of a larkspin match.
template <typename OnFrame>
long play_match(Frontend& frontend, Players& players, long frames, OnFrame&& on_frame) {
    std::vector<std::uint8_t> state = save_state(frontend);
    if (!formats::holds_match(state)) return -1;
    PlayedFrame played{0, {}, &state, formats::match_in(state), {}};
    while (played.number < frames) {
        choose_pads(players, static_cast<std::uint64_t>(played.number), played.before, played.pads);
        run_frame(frontend, played.pads);
        state = save_state(frontend);
        if (!formats::holds_match(state)) return -1;
        played.after = formats::match_in(state);
        ++played.number;
        if (!on_frame(static_cast<const PlayedFrame&>(played))) break;
        played.before = played.after;
    }
    return played.number;
}

}  // namespace play
