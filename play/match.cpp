/*
 * Picks the four pads of a frame, and turns a recorded movie into a list of such pads by running
 * it through the core. That list can back Players::movie, which choose_pads consults before
 * script, held pads and bots.
 */
#include "play/match.h"

#include <cstdint>
#include <cstring>

namespace play {

Players all_bots() {
    Players players;
    for (bool& bot : players.bot) bot = true;
    return players;
}

void choose_pads(Players& players, std::uint64_t frame, const larkspin::MatchState& before,
                 PadMask (&pads)[pad_count]) {
    // Returning here leaves the bots' memories untouched while the movie lasts.
    if (frame < players.movie.size()) {
        for (int p = 0; p < pad_count; ++p) pads[p] = players.movie[frame][p];
        return;
    }
    if (players.script != nullptr) {
        formats::pads_at(*players.script, frame, pads);
    } else {
        std::memcpy(pads, players.held, sizeof pads);
    }
    // Runs last so that a bot's pad replaces the script's or the held one on its port.
    for (int p = 0; p < pad_count; ++p) {
        if (players.bot[p]) pads[p] = bots::bot_pad(before, p, players.memory[p]);
    }
}

bool movie_frames(Frontend& frontend, const formats::BsvMovie& movie, std::vector<FramePads>& frames,
                  std::string& error) {
    const std::vector<std::uint8_t> before = save_state(frontend);
    if (!movie.start_state.empty() && !load_state(frontend, movie.start_state)) {
        error = "the core refuses the movie's savestate";
        return false;
    }
    // Taken before splitting, which runs the core forward; the final load_state rewinds to it, or
    // to before when the movie fails.
    const std::vector<std::uint8_t> start = save_state(frontend);
    frames.clear();
    formats::MoviePlay moving{movie};
    const bool played = split_movie(frontend, moving, SIZE_MAX,
                                    [&](const PadMask (&pads)[pad_count]) {
                                        frames.push_back({pads[0], pads[1], pads[2], pads[3]});
                                        return true;
                                    },
                                    error);
    load_state(frontend, played ? start : before);
    return played;
}

}  // namespace play
