// Facts about generated arenas that the tests check over many seeds.
#pragma once

#include <array>
#include <vector>

#include "sim/match_state.h"

namespace larkspin::testing {

// The generator's state after a number of draws from rng.
inline std::uint32_t after_draws(std::uint32_t rng, int draws) {
    MatchState s{};
    s.rng = rng;
    for (int i = 0; i < draws; ++i) next_random(s, 0);
    return s.rng;
}

inline std::uint8_t at(const MatchState& s, int column, int row) { return s.tiles[row * arena_columns + column]; }

inline std::array<int, 5> count_kinds(const MatchState& s) {
    std::array<int, 5> counts{};
    for (std::uint8_t t : s.tiles) counts.at(t) += 1;
    return counts;
}

// Cells reachable from (column, row) over walkable edge neighbours.
inline std::vector<bool> reachable_from(const MatchState& s, int column, int row) {
    std::vector<bool> seen(arena_cells, false);
    std::vector<int> todo = {row * arena_columns + column};
    seen[todo[0]] = true;
    while (!todo.empty()) {
        const int here = todo.back();
        todo.pop_back();
        const int c = here % arena_columns, r = here / arena_columns;
        const int next[4][2] = {{c + 1, r}, {c - 1, r}, {c, r + 1}, {c, r - 1}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[0] >= arena_columns || n[1] < 0 || n[1] >= arena_rows) continue;
            const int cell = n[1] * arena_columns + n[0];
            if (!seen[cell] && is_walkable(s.tiles[cell])) {
                seen[cell] = true;
                todo.push_back(cell);
            }
        }
    }
    return seen;
}

}  // namespace larkspin::testing
