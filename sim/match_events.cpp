/*
 * Derives a frame's events purely by comparing two match records, so nothing is remembered between
 * calls and the same pair gives the same flags.
 */
#include "sim/match_events.h"

namespace larkspin {

namespace {

int count(const bool (&flags)[player_count]) {
    int n = 0;
    for (bool flag : flags) n += flag;
    return n;
}

}  // namespace

int MatchEvents::knock_downs() const { return count(knocked_down); }

int MatchEvents::hits() const { return count(hit); }

MatchEvents match_events(const MatchState& before, const MatchState& now) {
    MatchEvents events;
    events.round_begins = now.round != before.round;
    events.round_won = now.round_over && !before.round_over;
    for (int p = 0; p < player_count; ++p) {
        events.hit[p] = now.robots[p].hearts < before.robots[p].hearts;
        // Requiring the robot to have been in play before keeps one already down from being
        // reported again.
        events.knocked_down[p] = robot_knocked_down(now.robots[p]) && robot_in_play(before.robots[p]);
    }
    return events;
}

}  // namespace larkspin
