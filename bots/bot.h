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

// A bot that wants to move and has not for more than this many frames in a
// row gives up its way and wanders, for wander_steps frames.
inline constexpr std::int32_t most_still_frames = 12;
inline constexpr std::int32_t wander_steps = 20;

// A memory travels in savestates' seat records, so it may come from a file
// or another page: valid() below takes only what bot_pad itself leaves, the
// ranges beside each field. A fresh memory is all zero.
struct BotMemory {
    // Sub-pixels: the robot's centre when the bot last chose a way, so inside
    // the arena as larkspin::match_is_valid keeps every robot (x 0..12287,
    // y 0..9215), or 0 fresh. Only ever compared, so any value would be safe.
    std::int32_t last_x = 0, last_y = 0;
    // Frames without moving while wanting to: 0..most_still_frames, since
    // one more starts the wander and sets it to 0. bot_pad caps it before
    // counting, so that even a value from outside cannot overflow.
    std::int32_t still_frames = 0;
    // Frames left of wandering, counted down from wander_steps: 0..wander_steps.
    // While above 0, still_frames is 0 and wander_pad is set.
    std::int32_t wander_frames = 0;
    // The way wandered: one of up, right, down and left, or 0 until the
    // first wander (frontend/retropad.h's bits).
    PadMask wander_pad = 0;
    std::uint16_t unused = 0;  // keeps the record free of padding bytes; always 0
};
static_assert(sizeof(BotMemory) == 20);
static_assert(offsetof(BotMemory, wander_pad) == 16);

// The buttons the bot of this player holds in the next frame.
PadMask bot_pad(const larkspin::MatchState& match, int player, BotMemory& memory);

// The memory is one bot_pad could have left: every field in its range above.
bool valid(const BotMemory& memory);

}  // namespace bots
