/*
 * Draws random numbers from the match record and answers which tile a pixel lies on.
 */
#include "sim/match_state.h"

namespace larkspin {

std::uint32_t next_random(MatchState& state, std::uint32_t modulus) {
    std::uint32_t x = state.rng;
    // The shifts and xors turn a nonzero state into another nonzero one; zero would stay zero
    // forever.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state.rng = x;
    return modulus == 0 ? 0 : x % modulus;
}

TileKind tile_at(const std::uint8_t (&tiles)[arena_cells], std::int32_t x, std::int32_t y) {
    // Read as unsigned, negative coordinates land far above the limits.
    if (static_cast<std::uint32_t>(x) >= arena_width || static_cast<std::uint32_t>(y) >= arena_height) {
        return Tree;
    }
    // Pixel (40, 20): row 1, column 2, index 50.
    return static_cast<TileKind>(tiles[(y / tile_size) * arena_columns + x / tile_size]);
}

bool is_walkable(std::uint8_t kind) {
    return kind != Tree && kind != Water;
}

}  // namespace larkspin
