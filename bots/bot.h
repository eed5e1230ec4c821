// Built-in bots: a simple deterministic player for any pad, for every
// frontend here (larkspin-host and the web player). A bot shoots at a robot
// it has in line (straight or diagonal, no tree in between, in range);
// otherwise it walks the shortest way over walkable tiles to the nearest gem;
// when it makes no headway it wanders for a while. Bots see the match only
// through the record a savestate holds, and keep what they remember between
// frames in a BotMemory: fixed-width integers and no pointers, so that a
// frontend can save it next to the core's savestate byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/toolkit.h"
#include "sim/match_state.h"

namespace bots {

using frontend::PadMask;

struct BotMemory {
    std::int32_t last_x = 0, last_y = 0;  // sub-pixels, last frame
    std::int32_t still_frames = 0;        // frames without moving while wanting to
    std::int32_t wander_frames = 0;       // frames left of wandering
    PadMask wander_pad = 0;
    std::uint16_t unused = 0;  // keeps the record free of padding bytes
};
static_assert(sizeof(BotMemory) == 20);
static_assert(offsetof(BotMemory, wander_pad) == 16);

// The buttons the bot of this player holds in the next frame.
PadMask bot_pad(const larkspin::MatchState& match, int player, BotMemory& memory);

}  // namespace bots
