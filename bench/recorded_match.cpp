#include "bench/recorded_match.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/bot.h"
#include "host/savestate_body.h"

namespace bench {
namespace {

larkspin::MatchState current_match(host::Frontend& frontend) {
    const std::vector<std::uint8_t> state = host::save_state(frontend);
    if (state.size() != host::savestate_header_size + sizeof(larkspin::MatchState)) {
        std::fprintf(stderr, "bench: the core wrote a savestate of %zu bytes\n", state.size());
        std::exit(1);
    }
    return host::match_in(state);
}

bool held(host::PadMask pad, unsigned button) { return ((pad >> button) & 1) != 0; }

FrameInputs player_inputs(const host::PadMask (&pads)[host::pad_count]) {
    FrameInputs inputs;
    for (int p = 0; p < larkspin::player_count; ++p) {
        larkspin::PlayerInput& in = inputs.players[p];
        in.up = held(pads[p], RETRO_DEVICE_ID_JOYPAD_UP);
        in.down = held(pads[p], RETRO_DEVICE_ID_JOYPAD_DOWN);
        in.left = held(pads[p], RETRO_DEVICE_ID_JOYPAD_LEFT);
        in.right = held(pads[p], RETRO_DEVICE_ID_JOYPAD_RIGHT);
        in.fire = held(pads[p], RETRO_DEVICE_ID_JOYPAD_A) || held(pads[p], RETRO_DEVICE_ID_JOYPAD_B);
    }
    return inputs;
}


RecordedMatch record() {
    host::Frontend frontend;
    frontend.options.echo_log = false;
    std::string error;
    if (!host::attach(frontend, host::default_core_path(), error, /*fresh=*/true) || !host::start(frontend)) {
        std::fprintf(stderr, "bench: cannot start the core: %s\n", error.c_str());
        std::exit(1);
    }
    RecordedMatch match;
    host::BotMemory memory[host::pad_count];
    match.states.push_back(current_match(frontend));
    for (int i = 0; i < recorded_frames; ++i) {
        host::PadMask pads[host::pad_count];
        for (int p = 0; p < host::pad_count; ++p) pads[p] = host::bot_pad(match.states.back(), p, memory[p]);
        host::run_frame(frontend, pads);
        match.pads.push_back({pads[0], pads[1], pads[2], pads[3]});
        match.inputs.push_back(player_inputs(pads));
        match.states.push_back(current_match(frontend));
    }
    host::detach(frontend);
    return match;
}

}  // namespace

const RecordedMatch& recorded_match() {
    static const RecordedMatch match = record();
    return match;
}

}  // namespace bench
