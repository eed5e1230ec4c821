/*
 * Checks how a match and its rounds begin, and how a gem finds its place. Expected values are
 * exact, down to the generator's state, because a given seed must lead to the same match each
 * time. Several tests compare whole states with memcmp, which works only if padding bytes are
 * written as predictably as the fields. reset_match builds the arena and the first round,
 * start_round renews the round but keeps what spans rounds, and spawn_gem is tried on states that
 * reset_match has prepared.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "arena_fixture.h"
#include "sim/arena.h"
#include "sim/round.h"

namespace larkspin {
namespace {

using testing::after_draws;

// An xorshift generator never leaves zero, so seed 0 needs a substitute. The two different fill
// patterns make the comparison fail if any byte, padding included, keeps its earlier value.
TEST(ResetMatch, SeedZeroCountsAsOne) {
    MatchState a, b;
    std::memset(&a, 0x5A, sizeof a);
    std::memset(&b, 0xC3, sizeof b);
    reset_match(a, 0);
    reset_match(b, 1);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(ResetMatch, StartsAFreshFirstRound) {
    MatchState s;
    std::memset(&s, 0xFF, sizeof s);  // every earlier value must go
    reset_match(s, 0x4C41524B);
    EXPECT_EQ(s.frame, 0u);
    EXPECT_EQ(s.round, 1u);
    EXPECT_EQ(s.round_over, 0);
    EXPECT_EQ(s.next_round_timer, 0);
    EXPECT_EQ(s.winner, -1);
    EXPECT_EQ(s.gem_timer, 40);
    EXPECT_EQ(s.sound.voice_cursor, 0u);
    for (const Voice& v : s.sound.voices) EXPECT_EQ(v.active, 0);
    for (const Shot& shot : s.shots) EXPECT_EQ(shot.active, 0);
    // Sub-pixels: 2048 / 16 = pixel 128, the left edge of column 8, and 1792 / 16 = pixel 112, the
    // top of row 7.
    const std::int32_t expected_xy[4][2] = {{2048, 1792}, {10240, 1792}, {2048, 7424}, {10240, 7424}};
    for (int i = 0; i < player_count; ++i) {
        const Robot& r = s.robots[i];
        EXPECT_EQ(r.x, expected_xy[i][0]);
        EXPECT_EQ(r.y, expected_xy[i][1]);
        EXPECT_EQ(r.face_x, 0);
        EXPECT_EQ(r.face_y, 1);
        EXPECT_EQ(r.pose, 0);
        EXPECT_EQ(r.hearts, 3);
        EXPECT_EQ(r.gems, 0);
        // The OR is zero only if each of the six fields is zero.
        EXPECT_EQ(r.blink_timer | r.down_timer | r.reload_timer | r.push_x | r.push_y | r.walk_frames, 0);
    }
    EXPECT_EQ(s.pad0[0] | s.pad0[1] | s.pad0[2], 0);
    EXPECT_EQ(s.robots[2].pad0[1], 0);
}

TEST(ResetMatch, SeedOnePlacesTheKnownGems) {
    MatchState s{};
    reset_match(s, 1);
    // Pixels, at cell centres: 328 = 20 * 16 + 8 and 216 = 13 * 16 + 8 put the first gem at column
    // 20, row 13.
    const std::int32_t expected[12][2] = {{328, 216}, {616, 40}, {264, 392}, {568, 136}, {200, 136}, {312, 216},
                                          {680, 200}, {712, 552}, {712, 72},  {264, 312}, {744, 296}, {88, 344}};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(s.gems[i].active, 1) << i;
        EXPECT_EQ(s.gems[i].x, expected[i][0]) << i;
        EXPECT_EQ(s.gems[i].y, expected[i][1]) << i;
    }
    for (int i = 12; i < gem_slots; ++i) EXPECT_EQ(s.gems[i].active, 0) << i;
    // 17 attempts of two draws each after the arena's 381.
    EXPECT_EQ(s.rng, after_draws(1, arena_draws + 2 * 17));
    EXPECT_EQ(s.tiles[12 * arena_columns + 32], Water);  // the pond sits at columns 26..38, rows 8..16
}

TEST(StartRound, KeepsFrameVoicesAndWalkCounts) {
    MatchState s{};
    reset_match(s, 99);
    s.frame = 12345;
    s.round_over = 1;
    s.winner = 2;
    s.next_round_timer = 0;
    s.sound.voices[3] = Voice{1, 4, 2, 0, 777, 0x12345678, 0x1234, -1};
    s.sound.voice_cursor = 41;
    for (int i = 0; i < player_count; ++i) {
        s.robots[i].walk_frames = 100 + i;
        s.robots[i].gems = 7;
        s.robots[i].down_timer = 50;
    }
    s.shots[5] = Shot{1, 2, {0, 0}, 10, 20, 64, 0, 33};
    // Taken after the edits above, so the sound comparison below is made against a block that is
    // not all zero and a cleared one would show.
    const MatchState before = s;

    start_round(s);
    EXPECT_EQ(s.frame, 12345u);
    EXPECT_EQ(s.round, before.round + 1);
    EXPECT_EQ(s.round_over, 0);
    EXPECT_EQ(s.winner, -1);
    EXPECT_EQ(std::memcmp(&s.sound, &before.sound, sizeof s.sound), 0);
    for (int i = 0; i < player_count; ++i) {
        EXPECT_EQ(s.robots[i].walk_frames, 100 + i);
        EXPECT_EQ(s.robots[i].gems, 0);
        EXPECT_EQ(s.robots[i].down_timer, 0);
    }
    EXPECT_EQ(s.shots[5].active, 0);
    EXPECT_EQ(s.shots[5].life, 33) << "freeing a slot only clears its active byte";
}

// The comparison covers rng too, so a full table must be noticed before anything is drawn.
TEST(SpawnGem, WithEverySlotTakenChangesNothing) {
    MatchState s{};
    reset_match(s, 7);
    for (Gem& g : s.gems) g.active = 1;
    const MatchState before = s;
    spawn_gem(s);
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);
}

TEST(SpawnGem, GivesUpAfterSixteenAttemptsOnABlockedMeadow) {
    MatchState s{};
    reset_match(s, 7);
    std::memset(s.tiles, Water, sizeof s.tiles);
    for (Gem& g : s.gems) g.active = 0;
    // Read after reset_match, whose own draws must not count; sixteen attempts at two draws each
    // then make the 32.
    const std::uint32_t rng = s.rng;
    spawn_gem(s);
    EXPECT_EQ(s.gems[0].active, 0);
    EXPECT_EQ(s.rng, after_draws(rng, 32));
}

TEST(SpawnGem, FillsTheLowestFreeSlotOnAWalkableCellCentre) {
    for (std::uint32_t seed = 1; seed < 200; ++seed) {
        MatchState s{};
        // The multiplier is odd, so the products modulo 2^32 are all different and none is zero:
        // 199 distinct seeds, spread over the whole range.
        reset_match(s, seed * 2654435761u);
        // Two neighbouring slots are freed so that the choice of the lower one can be seen.
        s.gems[3].active = 0;
        s.gems[4].active = 0;
        spawn_gem(s);
        const Gem& g = s.gems[3];
        if (!g.active) continue;  // sixteen misses are allowed, if rare
        EXPECT_EQ(s.gems[4].active, 0);
        EXPECT_EQ(g.x % 16, 8);
        EXPECT_EQ(g.y % 16, 8);
        EXPECT_TRUE(is_walkable(tile_at(s.tiles, g.x, g.y)));
        for (int i = 0; i < gems_at_round_start; ++i) {
            const Gem& placed = s.gems[i];
            if (!placed.active) continue;
            EXPECT_EQ(placed.x % 16, 8);
            EXPECT_TRUE(is_walkable(tile_at(s.tiles, placed.x, placed.y)));
        }
    }
}

}  // namespace
}  // namespace larkspin
