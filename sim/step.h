// The match step: advances the whole match by one frame. The order of a step
// is fixed here and nowhere else:
//   1. frame + 1 (always, also while a round is over);
//   2. while a round is over, only the countdown runs, and its end starts the
//      next round;
//   3. robots 0..3 in order (respawn, walking, firing, gem pickup); a winning
//      pickup ends the step right after that robot;
//   4. every shot in slot order (flight, trees, hits, knock-downs);
//   5. the gem timer.
// Positions are in sub-pixels (16 to a pixel), times in steps. Integer
// arithmetic only; randomness only from the match's generator.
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

inline constexpr std::int32_t gems_to_win = 20;
inline constexpr std::int32_t round_over_steps = 300;
inline constexpr std::int32_t down_steps = 120;
inline constexpr std::int32_t respawn_blink_steps = 90;
inline constexpr std::int32_t hit_blink_steps = 60;
inline constexpr std::int32_t reload_steps = 18;
inline constexpr std::int32_t shot_life_steps = 50;

// Advances the match by one step with the four players' inputs in port order.
void step_match(MatchState& state, const PlayerInput (&inputs)[player_count]);

// Moves a robot by amount sub-pixels along x (horizontal) or y, in steps of at
// most 16, stopping before the first step whose collision box (centre - 80 to
// centre + 79) would have a corner on a tile that is not walkable.
void move_axis(const std::uint8_t (&tiles)[arena_cells], Robot& robot, std::int32_t amount, bool horizontal);

}  // namespace larkspin
