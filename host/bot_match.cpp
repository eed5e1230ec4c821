/*
 * Settles each frame's pads in layers: a movie's recorded pads come first, and past its end the
 * script or empty pads, with bots writing over their own ports. A movie's pads are gathered by
 * replaying it on the frontend, which is then rewound.
 */
#include "host/bot_match.h"

namespace host {

Players all_bots() {
    Players players;
    for (bool& bot : players.bot) bot = true;
    return players;
}

void choose_pads(Players& players, std::uint64_t frame, const larkspin::MatchState& before,
                 PadMask (&pads)[pad_count]) {
    // With a 100-frame movie, frames 0 to 99 end here; frame 100 reads the script at index 100,
    // not 0.
    if (players.movie != nullptr && frame < players.movie->size()) {
        for (int p = 0; p < pad_count; ++p) pads[p] = (*players.movie)[frame][p];
        return;  // the bots wait for the movie's end, and start from there afresh
    }
    if (players.script != nullptr) {
        pads_at(*players.script, frame, pads);
    } else {
        for (PadMask& pad : pads) pad = 0;
    }
    for (int p = 0; p < pad_count; ++p) {
        if (players.bot[p]) pads[p] = bots::bot_pad(before, p, players.memory[p]);
    }
}

bool movie_frames(Frontend& frontend, const BsvMovie& movie, std::vector<FramePads>& frames, std::string& error) {
    const std::vector<std::uint8_t> before = save_state(frontend);
    if (!movie.start_state.empty() &&
        !load_state(frontend, std::vector<std::uint8_t>(movie.start_state.begin(), movie.start_state.end()))) {
        error = "the core refuses the movie's savestate";
        return false;
    }
    // Without a start state in the movie, this equals the state on entry.
    const std::vector<std::uint8_t> start = save_state(frontend);
    frames.clear();
    const PadMask none[pad_count] = {};
    const bool played = play_movie(
        movie,
        [&](frontend::AnswerStream& stream) {
            // Lent for this one frame; the pointer must not outlast the stream.
            frontend.recorded = &stream;
            run_frame(frontend, none);
            frontend.recorded = nullptr;
            return std::span<const frontend::InputQuery>(frontend.input_queries);
        },
        [&](const PadMask (&pads)[pad_count]) {
            frames.push_back({pads[0], pads[1], pads[2], pads[3]});
            return true;
        },
        error);
    // After a failed replay, frames keeps the pads gathered so far.
    load_state(frontend, played ? start : before);
    return played;
}

}  // namespace host
