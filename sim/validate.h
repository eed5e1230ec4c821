// Checking a match record that comes from outside (a loaded savestate) before
// it replaces the match: every range that the step, the view and the mixer
// rely on to stay inside their tables, away from division by zero and signed
// overflow, and quick. Every record the game itself produces passes.
#pragma once

#include "sim/match_state.h"

namespace larkspin {

// True when the record keeps all of these:
//   rng not 0; round_over 0 or 1; during play winner -1 and next_round_timer
//   0; while a round is over winner 0..3 and next_round_timer 1..300;
//   gem_timer 1..40; every tile 0..4; spawn points inside the arena;
//   each robot inside the arena (sub-pixels), facing each -1..1 and not
//   both 0, pose 0..3, hearts 0..3, gems 0..59, blink_timer 0..90,
//   down_timer 0..120, reload_timer 0..18, pushes -32..32, walk_frames >= 0;
//   each active shot (active 1) with owner 0..3, velocity -64..64 per axis,
//   life 1..50 and a centre within 128 sub-pixels of the arena;
//   each active gem (active 1) on a tile centre inside the arena;
//   each active voice playable (see sound/mixer.h).
bool match_is_valid(const MatchState& state);

}  // namespace larkspin
