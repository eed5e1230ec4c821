#include <gtest/gtest.h>

#include <cstring>

#include "sim/match_state.h"

namespace larkspin {
namespace {

TEST(NextRandom, FollowsXorshift32FromOne) {
    MatchState s{};
    s.rng = 1;
    const std::uint32_t expected[] = {270369u, 67634689u, 2647435461u};
    for (std::uint32_t value : expected) {
        EXPECT_EQ(next_random(s, 0), 0u);  // modulus 0 still consumes a draw
        EXPECT_EQ(s.rng, value);
    }
}

TEST(NextRandom, ReturnsTheRemainderAndAlwaysAdvances) {
    MatchState s{};
    s.rng = 1;
    EXPECT_EQ(next_random(s, 1), 0u);
    EXPECT_EQ(s.rng, 270369u);
    EXPECT_EQ(next_random(s, 48), 67634689u % 48);
    EXPECT_EQ(next_random(s, 0xFFFFFFFFu), 2647435461u % 0xFFFFFFFFu);
}

TEST(TileAt, ReadsTheCellUnderAPixelAndTreeOutside) {
    MatchState s{};
    for (int i = 0; i < arena_cells; ++i) s.tiles[i] = static_cast<std::uint8_t>(i % 3);  // no Tree inside
    s.tiles[1 * arena_columns + 0] = Water;                   // column 0, row 1
    s.tiles[35 * arena_columns + 47] = Flowers;               // bottom-right corner
    struct Case {
        std::int32_t x, y;
        std::uint8_t kind;
    } cases[] = {
        {-1, 0, Tree}, {0, -1, Tree}, {768, 0, Tree}, {0, 576, Tree},
        {INT32_MIN, 5, Tree}, {5, INT32_MAX, Tree},
        {767, 575, Flowers}, {15, 16, Water}, {0, 0, 0}, {16, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tile_at(s.tiles, c.x, c.y), c.kind) << "at (" << c.x << ", " << c.y << ")";
    }
}

TEST(IsWalkable, OnlyTreeAndWaterBlock) {
    for (int kind = 0; kind < 256; ++kind) {
        EXPECT_EQ(is_walkable(static_cast<std::uint8_t>(kind)), kind != Tree && kind != Water) << kind;
    }
}

}  // namespace
}  // namespace larkspin
