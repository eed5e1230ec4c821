// The match's events (sim/match_events.h) as larkspin-host --events prints
// them.
#pragma once

#include <string>
#include <vector>

#include "sim/match_state.h"

namespace host {

// The events between two match records, a line each without the newline:
// "frame 2831: P1 wins round 1 with 9 gems". Hits have no line of their own.
std::vector<std::string> event_lines(const larkspin::MatchState& before, const larkspin::MatchState& now);

}  // namespace host
