// Built-in bots for larkspin-host: a simple deterministic player for any pad.
// A bot shoots at a robot it has in line (straight or diagonal, no tree in
// between, in range); otherwise it walks the shortest way over walkable tiles
// to the nearest gem; when it makes no headway it wanders for a while.
// Bots live in the host and see the match only through its savestate.
#pragma once

#include <cstdint>

#include "host/input_script.h"
#include "sim/match_state.h"

namespace host {

struct BotMemory {
    std::int32_t last_x = 0, last_y = 0;  // sub-pixels, last frame
    int still_frames = 0;                 // frames without moving while wanting to
    int wander_frames = 0;                // frames left of wandering
    PadMask wander_pad = 0;
};

// The buttons the bot of this player holds in the next frame.
PadMask bot_pad(const larkspin::MatchState& match, int player, BotMemory& memory);

}  // namespace host
