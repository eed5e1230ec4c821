#include "sim/step.h"

namespace larkspin {

void step_match(MatchState& state, const PlayerInput (&inputs)[player_count]) {
    (void)inputs;
    state.frame += 1;
}

}  // namespace larkspin
