/*
 * Checks the arena generator: exact tile counts for one known generator state, the same result
 * whatever the record held before, and layout guarantees over 400 states. The tests put a state in
 * rng and let build_arena fill the tiles and spawn points and advance rng; the fixture's helpers
 * then work out independently how far rng should have moved and which cells can be reached. The
 * last test runs close_unreachable alone on a finished arena, first untouched and then with a
 * pocket walled in by hand.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "arena_fixture.h"
#include "sim/arena.h"

namespace larkspin {
namespace {

using testing::at;
using testing::after_draws;
using testing::count_kinds;

// Paths are three double rows crossing three double columns, cut off at the border. That gives 6 x
// 46 + 6 x 34 - 36 shared cells = 444, the path count expected below.
bool in_path_band(int column, int row) {
    const bool band_row = row == 6 || row == 7 || row == 17 || row == 18 || row == 28 || row == 29;
    const bool band_column =
        column == 7 || column == 8 || column == 23 || column == 24 || column == 39 || column == 40;
    const bool inside = column >= 1 && column <= 46 && row >= 1 && row <= 34;
    return inside && (band_row || band_column);
}

TEST(BuildArena, FromRngOneGivesTheKnownMeadow) {
    MatchState s{};
    s.rng = 1;
    build_arena(s);
    const auto counts = count_kinds(s);
    // The five counts add up to 1728, all cells of the 48 x 36 arena.
    EXPECT_EQ(counts[Grass], 908);
    EXPECT_EQ(counts[Path], 444);
    EXPECT_EQ(counts[Flowers], 36);
    EXPECT_EQ(counts[Tree], 267);
    EXPECT_EQ(counts[Water], 73);
    // q = 1: the pond's centre row is 12, columns 26..38 (13 wide at the middle)
    for (int column = 26; column <= 38; ++column) EXPECT_EQ(at(s, column, 12), Water) << column;
    EXPECT_EQ(at(s, 32, 8), Water);
    EXPECT_EQ(at(s, 32, 16), Water);
    // The generator must advance by exactly arena_draws, so that whatever draws from it next
    // starts from a predictable state.
    EXPECT_EQ(s.rng, after_draws(1, arena_draws));
}

TEST(BuildArena, IsAPureFunctionOfTheGenerator) {
    MatchState a{}, b{};
    std::memset(&b, 0xAB, sizeof b);  // nothing of an earlier arena survives
    // Set after the fill above, which overwrote b's rng as well.
    a.rng = b.rng = 0xDEADBEEF;
    build_arena(a);
    build_arena(b);
    EXPECT_EQ(std::memcmp(a.tiles, b.tiles, sizeof a.tiles), 0);
    EXPECT_EQ(std::memcmp(a.spawn_x, b.spawn_x, sizeof a.spawn_x), 0);
    EXPECT_EQ(std::memcmp(a.spawn_y, b.spawn_y, sizeof a.spawn_y), 0);
    EXPECT_EQ(a.rng, b.rng);
    EXPECT_EQ(a.rng, after_draws(0xDEADBEEF, arena_draws));
}

// The guarantees every arena keeps, over many generator states.
TEST(BuildArena, KeepsItsGuaranteesForManySeeds) {
    const int spawn_cells[4][2] = {{8, 7}, {40, 7}, {8, 29}, {40, 29}};
    // Top left corner of the pond's 13 x 9 box for each value of q. For q = 1 that is column 26,
    // row 8, which puts the middle row at 12.
    const int pond_left[4] = {10, 26, 10, 26};
    const int pond_top[4] = {8, 8, 19, 19};
    std::uint32_t rng = 12345;
    for (int run = 0; run < 400; ++run) {
        MatchState s{};
        // Each run starts 7 draws after the previous run's state, so the series is the same every
        // time the test runs.
        s.rng = rng = after_draws(rng, 7);
        // The first draw picks the pond's place. It is worked out here from a copy, before
        // build_arena moves the state on.
        const std::uint32_t q = after_draws(rng, 1) % 4;
        build_arena(s);
        SCOPED_TRACE("seed " + std::to_string(rng));

        int paths = 0, water = 0, water_in_pond_box = 0;
        for (int row = 0; row < arena_rows; ++row) {
            for (int column = 0; column < arena_columns; ++column) {
                const std::uint8_t t = at(s, column, row);
                ASSERT_LE(t, Water);
                if (row == 0 || row == 35 || column == 0 || column == 47) {
                    ASSERT_EQ(t, Tree);
                }
                // Compared both ways: each band cell is path, and no cell outside the bands is.
                ASSERT_EQ(t == Path, in_path_band(column, row)) << column << "," << row;
                paths += t == Path;
                water += t == Water;
                water_in_pond_box += t == Water && column >= pond_left[q] && column < pond_left[q] + 13 &&
                                     row >= pond_top[q] && row < pond_top[q] + 9;
            }
        }
        EXPECT_EQ(paths, 444);
        EXPECT_EQ(water, 73);
        // Equal to the total above, so no water lies outside the box.
        EXPECT_EQ(water_in_pond_box, 73);

        for (const auto& spawn : spawn_cells) {
            // No trees within 3 cells of a spawn in either direction: around (8, 7) that is
            // columns 5 to 11 and rows 4 to 10.
            for (int row = spawn[1] - 3; row <= spawn[1] + 3; ++row) {
                for (int column = spawn[0] - 3; column <= spawn[0] + 3; ++column) {
                    ASSERT_NE(at(s, column, row), Tree) << "keep-out cell " << column << "," << row;
                }
            }
        }

        // Every walkable cell is reachable from every spawn cell.
        for (const auto& spawn : spawn_cells) {
            const auto seen = testing::reachable_from(s, spawn[0], spawn[1]);
            for (int cell = 0; cell < arena_cells; ++cell) {
                if (is_walkable(s.tiles[cell])) {
                    ASSERT_TRUE(seen[cell]) << "cell " << cell;
                }
            }
        }
        // Spawn points are in units of 16 to a cell: cell (40, 29) gives 640 and 464.
        EXPECT_EQ(s.spawn_x[3], 640);
        EXPECT_EQ(s.spawn_y[3], 464);
    }
}

TEST(CloseUnreachable, FillsEnclosedPocketsAndLeavesTheRestAlone) {
    MatchState s{};
    s.rng = 1;
    build_arena(s);
    MatchState before = s;
    close_unreachable(s);  // a finished arena has no pockets left
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);

    // Wall in a pocket of grass and flowers with trees and water.
    const int pocket[2][2] = {{3, 3}, {4, 3}};
    for (int row = 2; row <= 4; ++row) {
        // Fills a 4 x 3 block with trees; its two inner cells are then opened as the pocket.
        for (int column = 2; column <= 5; ++column) s.tiles[row * arena_columns + column] = Tree;
    }
    // Water closes the pocket just as a tree does, but as part of the wall it must stay water.
    s.tiles[4 * arena_columns + 3] = Water;
    s.tiles[3 * arena_columns + 3] = Grass;
    s.tiles[3 * arena_columns + 4] = Flowers;
    before = s;
    close_unreachable(s);
    for (const auto& cell : pocket) EXPECT_EQ(at(s, cell[0], cell[1]), Tree);
    EXPECT_EQ(at(s, 3, 4), Water);
    // Applies the expected change to the saved copy, so the comparison of the whole record shows
    // that nothing else moved.
    before.tiles[3 * arena_columns + 3] = Tree;
    before.tiles[3 * arena_columns + 4] = Tree;
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0) << "only the pocket changes";
    EXPECT_EQ(s.rng, before.rng);
}

}  // namespace
}  // namespace larkspin
