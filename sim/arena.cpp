/*
 * Builds a round's tile map in layers, then repairs it. Ground and paths are fixed; pond, flowers
 * and trees come from the match's generator, so the order of the passes and of their draws decides
 * the result. The random passes replace only Grass, which keeps paths, border and earlier layers
 * intact. A closing flood fill from the first spawn cell removes pockets that water or trees cut
 * off.
 */
#include "sim/arena.h"

#include <cstdlib>

namespace larkspin {
namespace {

constexpr int path_rows[3] = {6, 17, 28};     // upper row of each horizontal band
constexpr int path_columns[3] = {7, 23, 39};  // left column of each vertical band
constexpr int spawn_px_x[player_count] = {128, 640, 128, 640};
constexpr int spawn_px_y[player_count] = {112, 112, 464, 464};
// These two counts fix the number of draws: 1 for the pond, 70 * 2 for flowers and 80 * 3 for
// trees make 381, which arena_draws must match.
constexpr int flower_attempts = 70;
constexpr int tree_clusters = 80;
constexpr int spawn_keep_out = 3;  // cells in each direction around a spawn cell

std::uint8_t& cell(MatchState& state, int column, int row) {
    return state.tiles[row * arena_columns + column];
}

// True inside the square of 7 x 7 cells centred on a spawn cell. It reads the spawn points from
// state, so they must be written first.
bool near_a_spawn(const MatchState& state, int column, int row) {
    for (int s = 0; s < player_count; ++s) {
        if (std::abs(column - state.spawn_x[s] / tile_size) <= spawn_keep_out &&
            std::abs(row - state.spawn_y[s] / tile_size) <= spawn_keep_out) {
            return true;
        }
    }
    return false;
}

void lay_ground(MatchState& state) {
    for (int row = 0; row < arena_rows; ++row) {
        for (int column = 0; column < arena_columns; ++column) {
            const bool border = row == 0 || row == arena_rows - 1 || column == 0 || column == arena_columns - 1;
            cell(state, column, row) = border ? Tree : Grass;
        }
    }
}

void lay_paths(MatchState& state) {
    for (int i = 0; i < 3; ++i) {
        for (int row = path_rows[i]; row <= path_rows[i] + 1; ++row) {
            // Stops one cell short of each edge, so the border trees stay closed.
            for (int column = 1; column <= arena_columns - 2; ++column) cell(state, column, row) = Path;
        }
        for (int column = path_columns[i]; column <= path_columns[i] + 1; ++column) {
            for (int row = 1; row <= arena_rows - 2; ++row) cell(state, column, row) = Path;
        }
    }
}

// An ellipse of half-axes 6 cells across and 4 down in a 13 x 9 box.
void dig_pond(MatchState& state) {
    // One draw picks both coordinates: 0 gives left 10, top 8; 1 gives 26, 8; 2 gives 10, 19; 3
    // gives 26, 19. Each box lies between the path bands.
    const std::uint32_t q = next_random(state, 4);
    const int left = (q % 2 == 0) ? 10 : 26;
    const int top = (q < 2) ? 8 : 19;
    const int centre_column = left + 6;
    const int centre_row = top + 4;
    for (int row = top; row < top + 9; ++row) {
        for (int column = left; column < left + 13; ++column) {
            const int dx = column - centre_column;
            const int dy = row - centre_row;
            // dx²/36 + dy²/16 <= 1 multiplied by 576 to stay in integers: dx 6, dy 0 gives 576 and
            // is water, while dx 6, dy 1 gives 612 and is not.
            if (16 * dx * dx + 36 * dy * dy <= 576 && cell(state, column, row) == Grass) {
                cell(state, column, row) = Water;
            }
        }
    }
}

void sow_flowers(MatchState& state) {
    for (int i = 0; i < flower_attempts; ++i) {
        const int column = static_cast<int>(next_random(state, arena_columns));
        const int row = static_cast<int>(next_random(state, arena_rows));
        // A miss is spent, not retried, so the draws stay at two per attempt.
        if (cell(state, column, row) == Grass) cell(state, column, row) = Flowers;
    }
}

void plant_trees(MatchState& state) {
    for (int i = 0; i < tree_clusters; ++i) {
        const int c = static_cast<int>(next_random(state, arena_columns));
        const int r = static_cast<int>(next_random(state, arena_rows));
        const int n = static_cast<int>(next_random(state, 4));
        // Fills n + 1 cells of a 2 x 2 block, left to right, then down: n = 2 plants (c, r), (c +
        // 1, r) and (c, r + 1).
        for (int k = 0; k <= n; ++k) {
            const int column = c + k % 2;
            const int row = r + k / 2;
            // Must precede the cell lookup: a column past the last would land in the next row, and
            // a row past the last outside the tiles.
            if (column > arena_columns - 1 || row > arena_rows - 1) continue;
            if (cell(state, column, row) != Grass) continue;
            if (near_a_spawn(state, column, row)) continue;
            cell(state, column, row) = Tree;
        }
    }
}

}  // namespace

void build_arena(MatchState& state) {
    lay_ground(state);
    lay_paths(state);
    // Written before plant_trees, whose keep-out test reads them.
    for (int p = 0; p < player_count; ++p) {
        state.spawn_x[p] = spawn_px_x[p];
        state.spawn_y[p] = spawn_px_y[p];
    }
    dig_pond(state);
    sow_flowers(state);
    plant_trees(state);
    close_unreachable(state);
}

// Breadth-first search over edge neighbours.
void close_unreachable(MatchState& state) {
    bool visited[arena_cells] = {};
    // A cell is marked visited when queued, so it enters at most once and the queue cannot
    // overflow.
    std::int16_t queue[arena_cells];
    int head = 0;
    int tail = 0;

    const int start = (state.spawn_y[0] / tile_size) * arena_columns + state.spawn_x[0] / tile_size;
    visited[start] = true;
    queue[tail++] = static_cast<std::int16_t>(start);

    constexpr int step_column[4] = {1, -1, 0, 0};  // right, left, below, above
    constexpr int step_row[4] = {0, 0, 1, -1};
    while (head < tail) {
        const int here = queue[head++];
        const int column = here % arena_columns;
        const int row = here / arena_columns;
        for (int d = 0; d < 4; ++d) {
            const int nc = column + step_column[d];
            const int nr = row + step_row[d];
            // Without the column test, a step right from the last column would wrap into the next
            // row.
            if (nc < 0 || nc >= arena_columns || nr < 0 || nr >= arena_rows) continue;
            const int next = nr * arena_columns + nc;
            if (visited[next] || !is_walkable(state.tiles[next])) continue;
            visited[next] = true;
            queue[tail++] = static_cast<std::int16_t>(next);
        }
    }

    for (int i = 0; i < arena_cells; ++i) {
        // Unreached tiles that are not walkable keep their kind.
        if (!visited[i] && is_walkable(state.tiles[i])) state.tiles[i] = Tree;
    }
}

}  // namespace larkspin
