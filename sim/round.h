// Round setup: a whole match from a seed, a new round, and one gem on a
// random walkable cell (used at a round start and by the gem timer).
#pragma once

#include <cstdint>

#include "sim/match_state.h"

namespace larkspin {

inline constexpr int gems_at_round_start = 12;
inline constexpr int gem_spawn_attempts = 16;
inline constexpr std::int32_t gem_timer_period = 40;  // steps

// Zeroes the whole record, seeds the generator (seed 0 counts as 1) and
// starts the first round.
void reset_match(MatchState& state, std::uint32_t seed);

// Builds a new arena, frees every shot and gem, puts the robots on their
// spawn points and places twelve gems. Keeps frame, voices and walk_frames.
void start_round(MatchState& state);

// Puts robot i back on its spawn point, facing down with full hearts, no
// push and in play; gems, timers and walk count are the caller's business.
void put_on_spawn(MatchState& state, int i);

// Places a gem in the lowest free slot on the centre of a random walkable
// cell, trying 16 cells; gives up silently (no draw at all when every slot
// is taken).
void spawn_gem(MatchState& state);

// The lowest free gem slot, or null when all 40 are taken.
Gem* free_gem_slot(MatchState& state);

// How every gem is placed: up to gem_spawn_attempts cells, each drawn by
// draw_cell(state, column, row) (which may draw from the generator), and the
// gem goes into slot on the centre of the first walkable one. False when
// no cell was walkable and the gem is lost.
template <typename DrawCell>
bool place_gem(MatchState& state, Gem& slot, DrawCell&& draw_cell) {
    for (int attempt = 0; attempt < gem_spawn_attempts; ++attempt) {
        std::int32_t column = 0, row = 0;
        draw_cell(state, column, row);
        const std::int32_t x = column * tile_size + tile_size / 2;
        const std::int32_t y = row * tile_size + tile_size / 2;
        if (is_walkable(tile_at(state.tiles, x, y))) {
            slot.active = 1;
            slot.x = x;
            slot.y = y;
            return true;
        }
    }
    return false;
}

}  // namespace larkspin
