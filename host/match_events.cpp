/*
 * Turns the events that larkspin::match_events finds between two match records into text lines: a
 * new round first, then a win, then knock-downs in player order. No event gives an empty list.
 * Players are indexed from 0 and printed from P1.
 */
#include "host/match_events.h"

#include <cstdio>

#include "sim/match_events.h"

namespace host {

std::vector<std::string> event_lines(const larkspin::MatchState& before, const larkspin::MatchState& now) {
    const larkspin::MatchEvents events = larkspin::match_events(before, now);
    std::vector<std::string> lines;
    char text[96];
    if (events.round_begins) {
        std::snprintf(text, sizeof text, "frame %u: round %u begins", now.frame, now.round);
        lines.push_back(text);
    }
    if (events.round_won) {
        std::snprintf(text, sizeof text, "frame %u: P%d wins round %u with %d gems", now.frame, now.winner + 1,
                      now.round, now.robots[now.winner].gems);
        lines.push_back(text);
    }
    for (int p = 0; p < larkspin::player_count; ++p) {
        if (!events.knocked_down[p]) continue;
        // The loss is the difference between the records: from 9 gems to 5 prints "drops 4 of 9
        // gems".
        const int had = before.robots[p].gems;
        std::snprintf(text, sizeof text, "frame %u: P%d knocked down, drops %d of %d gems", now.frame, p + 1,
                      had - now.robots[p].gems, had);
        lines.push_back(text);
    }
    return lines;
}

}  // namespace host
