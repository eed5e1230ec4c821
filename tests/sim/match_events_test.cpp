// The events of one step, read from the match records the real step leaves:
// hits, knock-downs and rounds, case by case.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "scenario.h"
#include "sim/match_events.h"
#include "sim/round.h"

namespace larkspin {
namespace {

using testing::Scenario;

// Sixteen sub-pixels make a pixel, so this point is (6144, 4608), the top-left corner of the tile
// at column 24, row 18.
constexpr std::int32_t centre = 384 * 16;  // middle of the meadow, sub-pixels (x)
constexpr std::int32_t middle = 288 * 16;  // (y)

// A flag per robot, "0100" for robot 1 alone.
std::string robots(const bool (&flags)[player_count]) {
    std::string text;
    for (bool flag : flags) text += flag ? '1' : '0';
    return text;
}

// Robot 1 in the middle of the meadow, a shot of robot 0's about to reach it.
Robot& shot_at_robot_1(Scenario& s, int owner = 0) {
    Robot& target = s.place(1, centre, middle);
    // The shot starts 64 to the left and moves 64 before it is tested, so it lands exactly on the
    // robot's centre in the one step a case runs.
    s.shot(0, owner, centre - 64, middle, 64, 0);
    return target;
}

// The expected strings describe what changed between the states on either side of a single step,
// not what the later state holds: a robot already down at the start shows no knock-down.
TEST(MatchEvents, OneStepOfTheMatchGivesItsEvents) {
    const struct {
        const char* name;
        std::function<void(Scenario&)> set_up;
        const char* hit;
        const char* knocked_down;
        bool round_won, round_begins;
    } cases[] = {
        {"a shot takes a heart", [](Scenario& s) { shot_at_robot_1(s); }, "0100", "0000", false, false},
        {"the last heart: the knocking-down shot is a hit too",
         [](Scenario& s) { shot_at_robot_1(s).hearts = 1; }, "0100", "0100", false, false},
        {"two shots on one robot in one step take one heart",
         [](Scenario& s) {
             shot_at_robot_1(s);
             // This shot also ends on the robot's centre, 45 - 45 = 0 on each axis. Slot 0 comes
             // first and leaves the robot blinking, so slot 7 finds nothing to hit.
             s.shot(7, 2, centre + 45, middle + 45, -45, -45);
         },
         "0100", "0000", false, false},
        {"two robots hit in one step",
         [](Scenario& s) {
             shot_at_robot_1(s);
             // 3000 sub-pixels is far beyond the reach of the other shot, so neither robot can
             // take both.
             s.place(3, centre, middle + 3000);
             s.shot(1, 0, centre - 64, middle + 3000, 64, 0);
         },
         "0101", "0000", false, false},
        {"a blinking robot lets the shot through", [](Scenario& s) { shot_at_robot_1(s).blink_timer = 5; }, "0000",
         "0000", false, false},
        {"a robot that is down lets the shot over",
         [](Scenario& s) {
             Robot& down = shot_at_robot_1(s);
             down.hearts = 0;
             down.down_timer = 40;
         },
         "0000", "0000", false, false},
        {"a robot's own shot passes it", [](Scenario& s) { shot_at_robot_1(s, 1); }, "0000", "0000", false, false},
        {"a respawn fills the hearts: no hit",
         [](Scenario& s) {
             Robot& down = s.place(0, centre, middle);
             down.hearts = 0;
             // The timer runs from 1 to 0 in this step and the hearts go from 0 to 3; a rise must
             // not be taken for a hit.
             down.down_timer = 1;
         },
         "0000", "0000", false, false},
        {"the winning pickup",
         [](Scenario& s) {
             // 19 + 1 makes the 20 gems that end a round.
             s.place(1, centre, middle).gems = 19;
             s.gem(3, centre / 16, middle / 16);
         },
         "0000", "0000", true, false},
        {"a new round fills the hearts: no hit",
         [](Scenario& s) {
             // reset_match overwrites the whole state, so the changes below have to come after it.
             reset_match(s.m, 5);
             for (Robot& r : s.m.robots) r.hearts = 1;
             s.m.round_over = 1;
             s.m.winner = 2;
             s.m.next_round_timer = 1;
         },
         "0000", "0000", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        c.set_up(s);
        // The copy belongs between set_up and the step: taken earlier, it would show the
        // preparations as events.
        const MatchState before = s.m;
        s.step();
        const MatchEvents events = match_events(before, s.m);
        EXPECT_EQ(robots(events.hit), c.hit);
        EXPECT_EQ(robots(events.knocked_down), c.knocked_down);
        EXPECT_EQ(events.hits(), std::count(c.hit, c.hit + player_count, '1'));
        EXPECT_EQ(events.knock_downs(), std::count(c.knocked_down, c.knocked_down + player_count, '1'));
        EXPECT_EQ(events.round_won, c.round_won);
        EXPECT_EQ(events.round_begins, c.round_begins);
    }
}

}  // namespace
}  // namespace larkspin
