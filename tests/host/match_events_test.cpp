// The lines larkspin-host --events prints for the events between two match
// records, case by case, and the events they stand for.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/match_events.h"
#include "sim/match_events.h"

namespace host {
namespace {

using larkspin::MatchEvents;
using larkspin::MatchState;

// Both records of a case start from this one, so a case spells out only what differs between them.
// Robots start with 3 gems, which gives a lowered count something to be measured against: 3 down
// to 1 is a drop of 2.
MatchState in_play() {
    MatchState m{};
    m.frame = 500;
    m.round = 1;
    m.winner = -1;
    for (larkspin::Robot& r : m.robots) r.gems = 3;
    return m;
}

TEST(MatchEvents, EachChangeGivesItsEventAndLine) {
    const struct {
        const char* name;
        // The change receives both records because an event depends on the step between them: a
        // down_timer going from 0 to 120 is a knock-down, while 50 to 49 is no event.
        std::function<void(MatchState& before, MatchState& now)> change;
        std::vector<std::string> lines;
    } cases[] = {
        {"nothing happens", [](MatchState&, MatchState&) {}, {}},
        {"P2 knocked down",
         [](MatchState&, MatchState& now) { now.robots[1].down_timer = 120, now.robots[1].gems = 1; },
         {"frame 500: P2 knocked down, drops 2 of 3 gems"}},
        {"P2 still down",
         [](MatchState& before, MatchState& now) { before.robots[1].down_timer = 50, now.robots[1].down_timer = 49; },
         {}},
        {"P1 and P4 knocked down together",
         [](MatchState&, MatchState& now) { now.robots[0].down_timer = now.robots[3].down_timer = 120; },
         {"frame 500: P1 knocked down, drops 0 of 3 gems", "frame 500: P4 knocked down, drops 0 of 3 gems"}},
        {"P3 wins", [](MatchState&, MatchState& now) { now.round_over = 1, now.winner = 2, now.robots[2].gems = 20; },
         {"frame 500: P3 wins round 1 with 20 gems"}},
        {"still over",
         [](MatchState& before, MatchState& now) { before.round_over = now.round_over = 1, now.winner = 2; },
         {}},
        {"the next round", [](MatchState& before, MatchState& now) { before.round_over = 1, now.round = 2; },
         {"frame 500: round 2 begins"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MatchState before = in_play(), now = in_play();
        c.change(before, now);
        // The same pair is checked twice, as printed lines and as the MatchEvents below, whose
        // expected values are derived from the wording of the expected lines.
        EXPECT_EQ(event_lines(before, now), c.lines);
        const MatchEvents events = larkspin::match_events(before, now);
        int knock_downs = 0;
        // Each matching line adds 1, so P1 and P4 falling together must give knock_downs() == 2.
        for (const std::string& line : c.lines) knock_downs += line.find("knocked down") != std::string::npos;
        EXPECT_EQ(events.knock_downs(), knock_downs);
        // The size check comes first so that lines[0] is not read for the cases that expect no
        // line.
        EXPECT_EQ(events.round_won, c.lines.size() == 1 && c.lines[0].find("wins") != std::string::npos);
        EXPECT_EQ(events.round_begins, c.lines.size() == 1 && c.lines[0].find("begins") != std::string::npos);
    }
}

}  // namespace
}  // namespace host
