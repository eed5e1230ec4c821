// The match step: advances the whole match by one frame. The order of a step
// is fixed here and nowhere else: frame count; while a round is over only the
// countdown; otherwise robots 0..3 (a winning pickup ends the step), then every
// shot, then the gem timer.
#pragma once

#include <cstdint>

#include "sim/match_state.h"

namespace larkspin {

// One player's buttons for one frame; each flag is 0 or 1.
struct PlayerInput {
    std::uint8_t up;
    std::uint8_t down;
    std::uint8_t left;
    std::uint8_t right;
    std::uint8_t fire;  // A or B
};
static_assert(sizeof(PlayerInput) == 5);

// Advances the match by one step with the four players' inputs in port order.
void step_match(MatchState& state, const PlayerInput (&inputs)[player_count]);

}  // namespace larkspin
