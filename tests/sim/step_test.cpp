/*
 * Runs hand-built situations through step_match and compares the outcome with exact integers. A
 * test fills a Scenario, takes one or more steps and reads the match state; references from place
 * and shot stay usable across steps because they point into the Scenario's own arrays. Robots and
 * shots are measured in sub-pixels, 16 to a pixel and 256 to a tile, while gems and spawn points
 * are in pixels. Many expected values rest on the order inside a step: robots act in index order,
 * and shots fly after them, so a new shot already moves in the step that fires it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "scenario.h"
#include "sim/round.h"

namespace larkspin {
namespace {

using testing::Scenario;

// In tiles the point is column 24, row 18, since 6144 / 256 = 24 and 4608 / 256 = 18; the
// knock-down tests count from there.
constexpr std::int32_t centre = 384 * 16;  // middle of the meadow, sub-pixels (x)
constexpr std::int32_t middle = 288 * 16;  // (y)

// Opposite keys cancel before the direction is chosen. A diagonal moves 14 on each axis, about
// 19.8 in all, so it is no faster than the 20 of a straight walk, and it takes the sideways pose.
TEST(Walking, DirectionsGiveFacingPoseAndSpeed) {
    struct Case {
        const char* pad;
        std::int32_t dx, dy;          // movement this step, sub-pixels
        std::int32_t face_x, face_y;  // (0, 1) means unchanged from the start
        int pose;
        std::int32_t walk_frames;
    } cases[] = {
        {"", 0, 0, 0, 1, 0, 0},
        {"UDLR", 0, 0, 0, 1, 0, 0},     // everything cancels: facing kept
        {"L", -20, 0, -1, 0, 2, 6},
        {"R", 20, 0, 1, 0, 3, 6},
        {"D", 0, 20, 0, 1, 0, 6},
        {"U", 0, -20, 0, -1, 1, 6},
        {"UDR", 20, 0, 1, 0, 3, 6},     // up and down cancel: straight right at full speed
        {"LRU", 0, -20, 0, -1, 1, 6},
        {"LU", -14, -14, -1, -1, 2, 6},
        {"RD", 14, 14, 1, 1, 3, 6},
        {"RU", 14, -14, 1, -1, 3, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pad);
        Scenario s;
        // Starting from 5 shows both outcomes: a walking robot goes on to 6, a standing one falls
        // back to 0.
        s.place(0, centre, middle).walk_frames = 5;
        s.step(c.pad);
        const Robot& r = s.m.robots[0];
        EXPECT_EQ(r.x - centre, c.dx);
        EXPECT_EQ(r.y - middle, c.dy);
        EXPECT_EQ(r.face_x, c.face_x);
        EXPECT_EQ(r.face_y, c.face_y);
        EXPECT_EQ(r.pose, c.pose);
        EXPECT_EQ(r.walk_frames, c.walk_frames);
    }
}

// A tree column at column 30: the box's right edge must stay left of pixel 480.
TEST(Walking, StopsShortOfAWallByUnderOneStep) {
    // The tree's left edge is at 7680 and the box reaches 80 from the robot's centre, which leaves
    // 7600 as the limit. Movement is tried in pieces of at most 16, so a gap of 16 or more still
    // lets a piece through and the final gap is 0 to 15.
    const std::int32_t closest = 30 * 256 - 80;
    // Forty offsets cover two strides of 20, so the robot meets the wall at every possible
    // alignment. The longest way is 639, and 40 steps allow 800.
    for (std::int32_t offset = 0; offset < 40; ++offset) {
        Scenario s;
        for (int row = 1; row < arena_rows - 1; ++row) s.draw(30, row, {"T"});
        s.place(0, closest - 600 - offset, middle);
        s.steps(40, "R");
        const std::int32_t x = s.m.robots[0].x;
        EXPECT_LE(x, closest) << offset;
        EXPECT_GE(x, closest - 15) << offset;
        // Holding on: no movement, but facing and the walk count go on.
        s.m.robots[0].face_x = -1;
        // Facing and pose are turned left by hand, so the blocked step has to set them right again
        // for the checks to hold.
        s.m.robots[0].pose = 2;
        const std::int32_t walked = s.m.robots[0].walk_frames;
        s.step("R");
        EXPECT_EQ(s.m.robots[0].x, x);
        EXPECT_EQ(s.m.robots[0].face_x, 1);
        EXPECT_EQ(s.m.robots[0].pose, 3);
        EXPECT_EQ(s.m.robots[0].walk_frames, walked + 1);
    }
}

// The axes are moved separately: x is blocked at once, yet y still gets its full diagonal share of
// 14.
TEST(Walking, SlidesAlongAWallOnADiagonal) {
    Scenario s;
    for (int row = 1; row < arena_rows - 1; ++row) s.draw(30, row, {"~"});  // water blocks robots too
    s.place(0, 30 * 256 - 80, middle);  // touching the water already
    s.step("RD");
    EXPECT_EQ(s.m.robots[0].x, 30 * 256 - 80);
    EXPECT_EQ(s.m.robots[0].y, middle + 14);
}

TEST(Walking, MoveAxisStepsBySixteenAndDropsTheRest) {
    Scenario s;
    s.draw(20, 10, {"T"});  // tile x 320..335 px, y 160..175 px
    Robot r{};
    r.y = 168 * 16;         // level with the tree
    // The gap to the tree is 100. Of the 120 asked for, six pieces of 16 fit and leave 4; the
    // blocked seventh ends the move, and no smaller piece is tried to close the gap.
    r.x = 320 * 16 - 80 - 100;
    move_axis(s.m.tiles, r, 120, true);  // 16 x 6 = 96 fits, the 7th step would touch
    EXPECT_EQ(r.x, 320 * 16 - 80 - 4);
    move_axis(s.m.tiles, r, 0, true);
    EXPECT_EQ(r.x, 320 * 16 - 80 - 4);
    r.x = 8 * 16 + 80;  // against the border tree on the left
    move_axis(s.m.tiles, r, -5, true);
    EXPECT_EQ(r.x, 8 * 16 + 80);
}

TEST(Pushes, DecayByThreeQuartersAndAddToWalking) {
    // Each axis, either sign: truncation toward zero makes both decay alike.
    for (const std::int32_t sign_x : {1, -1}) {
        Scenario s;
        s.place(0, centre, middle).push_x = 32 * sign_x;
        s.m.robots[0].push_y = -32 * sign_x;
        // The push moves the robot first and decays afterwards, so the first step shows the full
        // 32. Then 18 * 3 / 4 = 13.5 becomes 13, and 1 becomes 0, which ends the slide.
        const std::int32_t expected[] = {32, 24, 18, 13, 9, 6, 4, 3, 2, 1, 0, 0};
        for (std::int32_t delta : expected) {
            const std::int32_t x = s.m.robots[0].x, y = s.m.robots[0].y;
            s.step();
            EXPECT_EQ(s.m.robots[0].x - x, delta * sign_x) << "push_x from " << 32 * sign_x;
            EXPECT_EQ(s.m.robots[0].y - y, -delta * sign_x) << "push_y from " << -32 * sign_x;
            // Being pushed is not walking, so the count stays at zero.
            EXPECT_EQ(s.m.robots[0].walk_frames, 0);
        }
    }
    Scenario s;
    s.place(0, centre, middle).push_x = -6;
    s.step("R");
    EXPECT_EQ(s.m.robots[0].x, centre + 20 - 6);
}

// Positions are compared with where the robot stands after the step, because it moves before it
// fires. For "LF" the shot is at r.x - 96 - 64: the distance of the muzzle plus one step of
// flight. Without a direction key the shot follows the facing, which place sets to down. The life
// of 50 has already lost one.
TEST(Firing, StraightAndDiagonalShotsLeaveAheadAndFlyInTheSameStep) {
    struct Case {
        const char* pad;
        std::int32_t vx, vy;
    } cases[] = {{"F", 0, 64}, {"UF", 0, -64}, {"LF", -64, 0}, {"RDF", 45, 45}, {"LUF", -45, -45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pad);
        Scenario s;
        s.place(2, centre, middle);
        s.step("", "", c.pad);
        const Robot& r = s.m.robots[2];
        const Shot& shot = s.m.shots[0];
        ASSERT_EQ(shot.active, 1);
        EXPECT_EQ(shot.owner, 2);
        EXPECT_EQ(shot.vx, c.vx);
        EXPECT_EQ(shot.vy, c.vy);
        EXPECT_EQ(shot.x, r.x + (c.vx > 0 ? 96 : c.vx < 0 ? -96 : 0) + c.vx);
        EXPECT_EQ(shot.y, r.y + (c.vy > 0 ? 96 : c.vy < 0 ? -96 : 0) + c.vy);
        EXPECT_EQ(shot.life, 49);
        EXPECT_EQ(r.reload_timer, 18);
        EXPECT_EQ(s.effects(), "0");
    }
}

TEST(Firing, HeldFireShootsEveryEighteenFramesIntoTheLowestFreeSlot) {
    Scenario s;
    s.place(0, centre, middle);
    s.shot(0, 1, 100 * 16, 100 * 16, 0, 0).life = 1000;  // slot 0 stays busy
    std::vector<std::uint32_t> fired_at;
    for (int i = 0; i < 40; ++i) {
        // None of these shots can expire within the 40 steps, as a shot lives 50, so the sum rises
        // exactly when a new one is fired.
        const int before = s.m.shots[1].active + s.m.shots[2].active + s.m.shots[3].active;
        s.step("F");
        const int after = s.m.shots[1].active + s.m.shots[2].active + s.m.shots[3].active;
        if (after > before) fired_at.push_back(s.m.frame);
    }
    EXPECT_EQ(fired_at, (std::vector<std::uint32_t>{1, 19, 37}));
    EXPECT_EQ(s.m.shots[1].active + s.m.shots[2].active, 2);

    // All 32 slots busy: no shot, no reload, no sound; it fires once one frees.
    Scenario full;
    full.place(0, centre, middle);
    // A life of 2 keeps the slots taken while the robots act in the first two steps. The shots run
    // out at the end of the second, so the third press finds slot 0 free.
    for (int j = 0; j < shot_slots; ++j) full.shot(j, 1, 100 * 16, 100 * 16, 0, 0).life = 2;
    full.step("F");
    EXPECT_EQ(full.m.robots[0].reload_timer, 0);
    EXPECT_EQ(full.effects(), "");
    full.step("F");  // the parked shots expire in this step's shot stage
    full.step("F");
    EXPECT_EQ(full.m.shots[0].active, 1);
    EXPECT_EQ(full.m.shots[0].owner, 0);
}

// The firing step is the first of the 49 positions. 96 + 49 * 64 = 3232 for the straight shot and
// 96 + 49 * 45 = 2301 on x for the diagonal one; the fiftieth step ends the life without another
// test.
TEST(Shots, AreTestedAtFortyNinePositions) {
    for (const char* pad : {"RF", "RDF"}) {
        Scenario s;
        s.place(0, 100 * 16, 100 * 16);
        s.step(pad);
        const std::int32_t start_x = s.m.robots[0].x;  // where it stood when it fired
        for (int i = 0; i < 48; ++i) s.step();
        const Shot& shot = s.m.shots[0];
        ASSERT_EQ(shot.active, 1) << pad;
        EXPECT_EQ(shot.x - start_x, pad[1] == 'F' ? 3232 : 2301) << pad;
        s.step();
        EXPECT_EQ(shot.active, 0) << pad;
    }
}

TEST(Shots, FlyOverWaterAndStopAtTheFirstTree) {
    Scenario s;
    s.draw(10, 5, {"~~~~~~T"});  // water at pixels 160..255, tree at 256..271
    s.shot(0, 3, 150 * 16, 88 * 16, 64, 0);
    int flew = 0;
    while (s.m.shots[0].active) {
        s.step();
        if (s.m.shots[0].active) {
            ++flew;
            EXPECT_NE(tile_at(s.m.tiles, s.m.shots[0].x / 16, s.m.shots[0].y / 16), Tree);
        }
    }
    // The shot covers 4 pixels a step and keeps the position that stopped it. From 150 it takes 27
    // steps to reach pixel 258 inside the tree, the last of which is not counted in flew.
    EXPECT_EQ(s.m.shots[0].x / 16, 150 + 4 * (flew + 1));
    EXPECT_EQ(tile_at(s.m.tiles, s.m.shots[0].x / 16, 88), Tree);
}

// One row of the table below. A hit of 0 or more is used as an index into the robots, while -1
// means that the shot must still be flying after the step.
struct HitCase {
    const char* name;
    int owner;
    std::int32_t blink1, down1;  // state of robot 1, sitting on the shot's path
    int hit;                     // robot hit, or -1
};

TEST(Shots, HitTheFirstRobotInReachThatCanBeHit) {
    const HitCase cases[] = {
        {"lower index first", 3, 0, 0, 1},
        {"owner passes", 1, 0, 0, 2},
        {"blinking passes", 3, 5, 0, 2},
        {"down passes", 3, 0, 40, 2},
        {"nobody", 1, 5, 0, -1},
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        // Robots 1 and 2 both within 111 of where the shot will be.
        Robot& one = s.place(1, centre + 100, middle);
        // Robots count their timers down before the shots are tested, so 5 and 40 are still above
        // zero when the shot arrives.
        one.blink_timer = c.blink1;
        one.down_timer = c.down1;
        s.place(2, centre - 100, middle + 50);
        if (c.name == std::string("nobody")) s.place(2, centre + 2000, middle);
        s.shot(0, c.owner, centre - 64, middle, 64, 0);
        s.step();
        if (c.hit < 0) {
            EXPECT_EQ(s.m.shots[0].active, 1);
            continue;
        }
        EXPECT_EQ(s.m.shots[0].active, 0);
        const Robot& victim = s.m.robots[c.hit];
        EXPECT_EQ(victim.hearts, 2);
        // The full 60 is seen because the hit comes after this step's countdown; the first
        // decrement belongs to the next step.
        EXPECT_EQ(victim.blink_timer, 60);
        // The push is half the shot's velocity, 64 / 2.
        EXPECT_EQ(victim.push_x, 32);
        EXPECT_EQ(victim.push_y, 0);
        EXPECT_EQ(s.effects(), "2");
    }
}

// The reach is a square, not a circle: at 111 on both axes the robot is about 157 away in a
// straight line and is still hit.
TEST(Shots, ReachIs111OnEachAxis) {
    for (std::int32_t off : {111, 112}) {
        Scenario s;
        s.place(1, centre + off, middle - off);
        s.shot(0, 0, centre - 64, middle, 64, 0);
        s.step();
        EXPECT_EQ(s.m.shots[0].active, off == 111 ? 0 : 1) << off;
    }
}

TEST(Shots, TwoShotsOnOneRobotInOneStepHitOnce) {
    Scenario s;
    s.place(1, centre, middle);
    s.shot(4, 0, centre - 64, middle, 64, 0);
    // This shot ends on the robot's centre as well, so only the blinking that slot 4 has just
    // caused can spare the robot.
    s.shot(7, 2, centre + 45, middle + 45, -45, -45);
    s.step();
    EXPECT_EQ(s.m.shots[4].active, 0);
    EXPECT_EQ(s.m.shots[7].active, 1) << "the robot blinks now; the later shot flies on";
    EXPECT_EQ(s.m.robots[1].hearts, 2);
    EXPECT_EQ(s.m.robots[1].push_x, 32);

    // 45 / 2 is cut to 22.
    Scenario d;  // a diagonal shot pushes by 22 on each axis
    d.place(1, centre, middle);
    d.shot(0, 0, centre - 45, middle - 45, 45, 45);
    d.step();
    EXPECT_EQ(d.m.robots[1].push_x, 22);
    EXPECT_EQ(d.m.robots[1].push_y, 22);
}

TEST(KnockDown, DropsHalfTheGemsAroundTheRobot) {
    const struct {
        // Half the gems are dropped, rounded down, so the odd one is kept: 5 / 2 = 2 dropped and 3
        // kept, and a single gem is never lost.
        std::int32_t carried, kept;
    } cases[] = {{0, 0}, {1, 1}, {5, 3}, {19, 10}, {60, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.carried);
        Scenario s;
        Robot& r = s.place(1, centre, middle);
        r.hearts = 1;
        r.gems = c.carried;
        // The robot slides 50 before the shot is tested, which keeps it within reach and in the
        // same tile. The knock-down must then clear the push that would remain.
        r.push_x = 50;
        s.shot(0, 0, centre - 64, middle, 64, 0);
        s.step();
        EXPECT_EQ(r.gems, c.kept);
        EXPECT_EQ(r.hearts, 0);
        EXPECT_EQ(r.down_timer, 120);
        EXPECT_EQ(r.blink_timer, 60);
        EXPECT_EQ(r.push_x, 0) << "a knocked-down robot is not pushed";
        EXPECT_EQ(s.effects(), "23") << "Hit, then KnockDown";
        const int dropped = std::min(c.carried - c.kept, gem_slots);
        EXPECT_EQ(s.active_gems(), dropped);
        for (int i = 0; i < dropped; ++i) {
            const Gem& g = s.m.gems[i];
            EXPECT_LE(std::abs(g.x / 16 - centre / 256), 3);
            EXPECT_LE(std::abs(g.y / 16 - middle / 256), 3);
            EXPECT_EQ(g.x % 16, 8);
        }
    }
}

TEST(KnockDown, FollowsTheDrawOrderAndSkipsBlockedCells) {
    Scenario s;
    Robot& r = s.place(1, centre, middle);
    r.hearts = 1;
    r.gems = 4;
    s.shot(0, 0, centre - 64, middle, 64, 0);
    // Expected placements, from the same generator: two draws per try, column first.
    MatchState g = s.m;
    std::vector<std::pair<int, int>> expected;
    for (int n = 0; n < 2; ++n) {
        // The scenario's generator starts at 1, so the first two draws are 270369 and 67634689.
        // Modulo 7 they give 1 and 3, hence offsets -2 and 0, and the first gem lies at column 22,
        // row 18: pixel (360, 296).
        const int ox = static_cast<int>(next_random(g, 7)) - 3;
        const int oy = static_cast<int>(next_random(g, 7)) - 3;
        expected.push_back({(24 + ox) * 16 + 8, (18 + oy) * 16 + 8});
    }
    s.step();
    ASSERT_EQ(s.active_gems(), 2);
    EXPECT_EQ(s.m.gems[0].x, expected[0].first);
    EXPECT_EQ(s.m.gems[0].y, expected[0].second);
    EXPECT_EQ(s.m.gems[1].x, expected[1].first);
    EXPECT_EQ(s.m.gems[1].y, expected[1].second);
    // The gem timer stands at 40 and does not fire in this step, so the knock-down accounts for
    // all the draws.
    EXPECT_EQ(s.m.rng, g.rng);

    // Surrounded by water: sixteen tries each, then the gem is lost.
    Scenario w;
    // The water covers columns 20 to 28 and rows 14 to 22, one cell more on each side than the
    // offsets of -3 to 3 can reach.
    for (int row = 14; row <= 22; ++row) w.draw(20, row, {"~~~~~~~~~"});
    Robot& v = w.place(1, centre, middle);
    v.hearts = 1;
    v.gems = 6;
    w.shot(0, 0, centre - 64, middle, 64, 0);
    MatchState after = w.m;
    // Three gems drop from six, each with 16 tries of two draws, 96 in all. Modulus 0 advances the
    // generator without dividing.
    for (int i = 0; i < 3 * 32; ++i) next_random(after, 0);
    w.step();
    EXPECT_EQ(w.active_gems(), 0);
    EXPECT_EQ(v.gems, 3);
    EXPECT_EQ(w.m.rng, after.rng);
}

// 9 / 2 = 4 gems leave the robot although none can be placed; they are simply gone.
TEST(KnockDown, WithEverySlotTakenStillHalvesTheGems) {
    Scenario s;
    for (int i = 0; i < gem_slots; ++i) s.gem(i, 40 + 16 * (i % 10), 200 + 16 * (i / 10));
    Robot& r = s.place(1, centre, middle);
    r.hearts = 1;
    r.gems = 9;
    s.shot(0, 0, centre - 64, middle, 64, 0);
    const std::uint32_t rng = s.m.rng;
    s.step();
    EXPECT_EQ(r.gems, 5);
    EXPECT_EQ(s.m.rng, rng) << "no free slot, no draws";
}

// The step that brings the timer to 0 is used up by the respawn: no pad is read, no shot is fired
// and the reload stays at 7. Position, hearts, facing and pose are renewed, while gems, reload and
// walk count survive.
TEST(Respawn, ComesOnTheHundredAndTwentiethStepAndSpendsIt) {
    Scenario s;
    Robot& r = s.place(0, centre, middle);
    r.down_timer = 120;
    r.hearts = 0;
    r.reload_timer = 7;
    r.gems = 4;
    r.walk_frames = 33;
    r.face_x = -1;
    r.face_y = 0;
    r.pose = 2;
    s.steps(119, "RF");
    EXPECT_EQ(r.down_timer, 1);
    EXPECT_EQ(r.x, centre) << "a robot that is down ignores its pad";
    EXPECT_EQ(r.reload_timer, 7) << "and its reload is frozen";
    s.step("RF");
    EXPECT_EQ(r.down_timer, 0);
    EXPECT_EQ(r.x, 40 * 16);
    EXPECT_EQ(r.y, 40 * 16);
    EXPECT_EQ(r.hearts, 3);
    EXPECT_EQ(r.blink_timer, 90);
    EXPECT_EQ(r.face_x, 0);
    EXPECT_EQ(r.face_y, 1);
    EXPECT_EQ(r.pose, 0);
    EXPECT_EQ(r.reload_timer, 7);
    EXPECT_EQ(r.gems, 4);
    EXPECT_EQ(r.walk_frames, 33);
    EXPECT_EQ(s.m.shots[0].active, 0);
    s.step("R");
    EXPECT_EQ(r.x, 40 * 16 + 20) << "the pad is read again in the next step";
    EXPECT_EQ(r.blink_timer, 89);
    EXPECT_EQ(r.reload_timer, 6);
}

TEST(Gems, LowerIndexTakesAGemInReachOfTwo) {
    Scenario s;
    s.place(0, centre - 100, middle);
    s.place(1, centre + 100, middle);
    s.gem(0, centre / 16, middle / 16);
    // Ten pixels are 160 sub-pixels, and on y the second gem is that far from both robots, so
    // neither takes it.
    s.gem(1, centre / 16 + 10, middle / 16 + 10);  // reach 159: both 160 away on x for robot 0
    s.step();
    EXPECT_EQ(s.m.robots[0].gems, 1);
    EXPECT_EQ(s.m.robots[1].gems, 0);
    EXPECT_EQ(s.m.gems[1].active, 1);
}

// The first gem makes 20 and ends the round, but the winner's scan of the gems goes on to slot 9,
// which explains 21 gems and a pickup sound after the fanfare. Robots with a higher index, the
// shots and the gem timer come later in the step and are left out.
TEST(Gems, TheWinningPickupEndsTheStepAfterTheWinner) {
    Scenario s;
    Robot& winner = s.place(1, centre, middle);
    winner.gems = 19;
    s.gem(3, centre / 16, middle / 16);
    s.gem(9, centre / 16 + 5, middle / 16 - 5);  // also in reach: taken in the same scan
    s.place(2, centre + 2000, middle);
    s.shot(0, 0, 100 * 16, 100 * 16, 64, 0);
    s.m.gem_timer = 1;
    s.step("", "", "R");
    EXPECT_EQ(winner.gems, 21);
    EXPECT_EQ(s.m.round_over, 1);
    EXPECT_EQ(s.m.winner, 1);
    EXPECT_EQ(s.m.next_round_timer, 300);
    EXPECT_EQ(s.effects(), "141") << "Pickup, Fanfare, Pickup";
    EXPECT_EQ(s.m.sound.voices[1].pan, 0) << "the fanfare is centred";
    EXPECT_EQ(s.m.robots[2].x, centre + 2000) << "later robots do not move";
    EXPECT_EQ(s.m.shots[0].x, 100 * 16) << "no shot moves";
    EXPECT_EQ(s.m.gem_timer, 1) << "the gem timer does not run";
}

TEST(Rounds, CountDownThreeHundredStepsThenBeginAnew) {
    Scenario s;
    reset_match(s.m, 5);
    s.m.robots[0].walk_frames = 11;
    s.m.robots[1].gems = 20;
    s.m.round_over = 1;
    s.m.winner = 1;
    s.m.next_round_timer = 300;
    // Voices and their cursor belong to the match and not to the round, so this entry has to come
    // through both the countdown and the new start unchanged.
    s.m.sound.voices[2] = Voice{1, 4, 1, 0, 50, 7, 1, 0};
    s.m.sound.voice_cursor = 9;
    s.shot(3, 0, 200 * 16, 200 * 16, 64, 0);
    const std::uint32_t frame = s.m.frame;
    const MatchState before = s.m;

    s.steps(299, "RF");
    EXPECT_EQ(s.m.frame, frame + 299);
    EXPECT_EQ(s.m.next_round_timer, 1);
    // With the two counters put back, every other byte must match, the generator and the flying
    // shot in slot 3 included.
    MatchState still = s.m;
    still.frame = before.frame;
    still.next_round_timer = before.next_round_timer;
    EXPECT_EQ(std::memcmp(&still, &before, sizeof still), 0) << "only frame and the countdown change";

    // The three-hundredth step starts the round and does nothing else with the pad: the walk count
    // is still 11 and robot 0 stands on its spawn point.
    s.step("RF");
    EXPECT_EQ(s.m.round, before.round + 1);
    EXPECT_EQ(s.m.round_over, 0);
    EXPECT_EQ(s.m.winner, -1);
    EXPECT_EQ(s.m.frame, frame + 300);
    EXPECT_EQ(s.m.robots[1].gems, 0);
    EXPECT_EQ(s.m.robots[0].walk_frames, 11);
    EXPECT_EQ(s.m.robots[0].x, s.m.spawn_x[0] * 16) << "robots first move in the next step";
    EXPECT_EQ(std::memcmp(&s.m.sound, &before.sound, sizeof s.m.sound), 0);
    EXPECT_EQ(s.m.shots[3].active, 0);
}

TEST(Gems, TheTimerPlacesAGemEveryFortyStepsWhileFewLieAbout) {
    Scenario s;
    s.steps(39);
    EXPECT_EQ(s.active_gems(), 0);
    EXPECT_EQ(s.m.gem_timer, 1);
    s.step();
    EXPECT_EQ(s.active_gems(), 1);
    EXPECT_EQ(s.m.gem_timer, 40);

    // Up to 23 gems lying about the timer adds one; from 24 on it draws nothing.
    for (const int lying : {22, 23, 24, 30}) {
        Scenario crowded;
        // The grid lies far from the robots in the corners, so none of its gems is picked up and
        // the count stays exact.
        for (int i = 0; i < lying; ++i) crowded.gem(i, 200 + 16 * (i % 10), 200 + 16 * (i / 10));
        crowded.m.gem_timer = 1;
        const std::uint32_t rng = crowded.m.rng;
        crowded.step();
        EXPECT_EQ(crowded.active_gems(), lying < 24 ? lying + 1 : lying) << lying << " lying about";
        EXPECT_EQ(crowded.m.rng != rng, lying < 24) << lying << " lying about";
        // The timer is set back to 40 even when the meadow is too full for another gem.
        EXPECT_EQ(crowded.m.gem_timer, 40);
    }
}

// Counters the game lets grow stop at the largest value instead of overflowing.
TEST(Counters, SaturateInsteadOfOverflowing) {
    // Signed overflow is undefined in C++, so walk_frames and gems must stop at INT32_MAX. The
    // frame count is unsigned and may wrap to 0. The robot walks 20 to the right and still reaches
    // the gem at the centre, so both signed counters are pushed in one step.
    Scenario s;
    Robot& r = s.place(0, centre, middle);
    r.walk_frames = INT32_MAX;
    r.gems = INT32_MAX;
    s.m.round_over = 0;
    s.gem(0, centre / 16, middle / 16);
    s.m.frame = UINT32_MAX;
    s.step("R");
    EXPECT_EQ(r.walk_frames, INT32_MAX);
    EXPECT_EQ(r.gems, INT32_MAX);
    EXPECT_EQ(s.m.frame, 0u) << "the frame count wraps";
}

}  // namespace
}  // namespace larkspin
