// Arena generation: a fresh 48 x 36 meadow for every round, a pure function of
// the match's generator (always exactly 381 draws): border trees, a fixed grid
// of two-tile-wide paths through the four spawn cells, one oval pond, flowers,
// tree clumps, and a final pass that turns walkable pockets cut off from the
// spawn points into trees.
#pragma once

#include "sim/match_state.h"

namespace larkspin {

inline constexpr int arena_draws = 381;

// Overwrites every tile, writes the four spawn points and draws 381 values.
void build_arena(MatchState& state);

// Turns every walkable cell that the first spawn cell cannot reach (through
// edge neighbours over walkable cells) into Tree. Draws nothing.
void close_unreachable(MatchState& state);

}  // namespace larkspin
