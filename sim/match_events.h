// What happened in a match on one frame, read from the match record before
// and after it: a round begins, a round is won, robots are hit, robots are
// knocked down. larkspin-host --events prints these, the web player shakes a
// phone on them, and the tests that look for them count them; this is the
// only place that tells them apart. Plain flags: nothing is allocated.
//
// A hit is a heart lost: a shot takes one heart from a robot it reaches that
// is in play and not blinking, and a robot left with none is knocked down in
// the same step. So the knocking-down hit is a hit too: that frame has both
// flags set for the robot, and every knock-down ends three hits since the
// robot's hearts were last filled (a respawn, a round's start). Hearts only
// ever fill again, to three, so a frame that fills them is no hit; one step
// takes at most one heart from a robot (a hit robot blinks at once).
#pragma once

#include "sim/match_state.h"

namespace larkspin {

struct MatchEvents {
    bool round_begins = false;             // now.round differs from before.round
    bool round_won = false;                // the round ended on this frame; now.winner won it
    bool hit[player_count] = {};           // robots that lost a heart on this frame
    bool knocked_down[player_count] = {};  // robots whose down timer started on this frame
    int knock_downs() const;               // how many were knocked down
    int hits() const;                      // how many were hit
};

// The events of the frame that took the match from `before` to `now`: two
// records one step apart (records further apart give what changed between
// them, which may miss events undone in between).
MatchEvents match_events(const MatchState& before, const MatchState& now);

}  // namespace larkspin
