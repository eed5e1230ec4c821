#include <gtest/gtest.h>

#include <cstdint>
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

// The views, the hit test and the robot stage each ask about down_timer in
// their own words; only down_timer decides, and a negative count (never made
// by a step) is neither in play nor knocked down.
TEST(RobotDownTimer, InPlayAtZeroKnockedDownAboveIt) {
    struct Case {
        std::int32_t down_timer, blink_timer, hearts;
        bool in_play, knocked_down;
    } cases[] = {
        {0, 0, 3, true, false},   {0, 90, 3, true, false},    {0, 60, 0, true, false},
        {1, 0, 3, false, true},   {120, 60, 0, false, true},  {INT32_MAX, 0, 3, false, true},
        {-1, 0, 3, false, false}, {INT32_MIN, 0, 3, false, false},
    };
    for (const Case& c : cases) {
        Robot r{};
        r.down_timer = c.down_timer;
        r.blink_timer = c.blink_timer;
        r.hearts = c.hearts;
        EXPECT_EQ(robot_in_play(r), c.in_play) << "down_timer " << c.down_timer;
        EXPECT_EQ(robot_knocked_down(r), c.knocked_down) << "down_timer " << c.down_timer;
    }
}

}  // namespace
}  // namespace larkspin
