// A bot match recorded once per benchmark run, so that the timed loops only
// replay it: the bots' own thinking is never on the clock.
#pragma once

#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "sim/match_state.h"
#include "sim/step.h"

namespace bench {

// The pads held in one frame.
struct Pads {
    frontend::PadMask held[frontend::pad_count];
};

// What the core reads from those pads (fire is A or B).
struct FrameInputs {
    larkspin::PlayerInput players[larkspin::player_count];
};

struct RecordedMatch {
    std::vector<Pads> pads;                    // the pads held in frame i
    std::vector<FrameInputs> inputs;           // the same, as the match step takes them
    std::vector<larkspin::MatchState> states;  // the match before frame i; one more at the end
};

inline constexpr int recorded_frames = 6000;  // 100 seconds: two won rounds, many knock-downs

// Plays the match with bots on all four pads through a private copy of the
// real core, on first use; every later call returns the same recording.
const RecordedMatch& recorded_match();

// The core this benchmark was built with, loaded and started once: a private
// copy (fresh) or the library itself. Exits the program when it won't start.
frontend::Frontend& started_frontend(bool fresh);

}  // namespace bench
