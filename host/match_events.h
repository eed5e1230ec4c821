// What happened in a match on one frame, read from the match record before
// and after it: a round begins, a round is won, robots are knocked down.
// larkspin-host --events prints these, and the tests that look for them
// count them; this is the only place that tells them apart.
#pragma once

#include <string>
#include <vector>

#include "sim/match_state.h"

namespace host {

struct MatchEvents {
    bool round_begins = false;                       // now.round differs from before.round
    bool round_won = false;                          // the round ended on this frame; now.winner won it
    bool knocked_down[larkspin::player_count] = {};  // robots whose down timer started on this frame
    int knock_downs() const;                         // how many were knocked down
};

MatchEvents match_events(const larkspin::MatchState& before, const larkspin::MatchState& now);

// The events as larkspin-host --events prints them, a line each without the
// newline: "frame 2831: P1 wins round 1 with 9 gems".
std::vector<std::string> event_lines(const larkspin::MatchState& before, const larkspin::MatchState& now);

}  // namespace host
