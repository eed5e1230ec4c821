#include "host/bot_match.h"

namespace host {

Players all_bots() {
    Players players;
    for (bool& bot : players.bot) bot = true;
    return players;
}

void choose_pads(Players& players, std::uint64_t frame, const larkspin::MatchState& before,
                 PadMask (&pads)[pad_count]) {
    if (players.script != nullptr) {
        pads_at(*players.script, frame, pads);
    } else {
        for (PadMask& pad : pads) pad = 0;
    }
    for (int p = 0; p < pad_count; ++p) {
        if (players.bot[p]) pads[p] = bots::bot_pad(before, p, players.memory[p]);
    }
}

}  // namespace host
