/*
 * Starts the core behind a headless frontend and records bots playing one match on it. record()
 * drives the private copy through play_match, whose callback appends one entry to pads, inputs and
 * states per played frame. The frontends and the recording are function-local statics, made on
 * first use and then reused. A core that won't open or start, or a recording that falls short,
 * ends the program.
 */
#include "bench/recorded_match.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/read_inputs.h"
#include "play/match.h"

namespace bench {

std::string core_path() { return LARKSPIN_CORE_PATH; }

frontend::Frontend& started_frontend(bool fresh) {
    static frontend::Frontend frontends[2];
    static bool started[2] = {};
    // fresh picks the slot: 0 is the library itself, 1 the private copy, so recording leaves the
    // timed core's match alone.
    frontend::Frontend& f = frontends[fresh];
    if (started[fresh]) return f;
    frontend::CoreLibrary core;
    std::string error;
    const bool opened = fresh ? frontend::open_fresh_core(core_path(), core, error)
                              : frontend::open_core(core_path(), core, error);
    if (!opened) {
        std::fprintf(stderr, "bench: cannot open the core: %s\n", error.c_str());
        std::exit(1);
    }
    f.log = nullptr;
    frontend::attach(f, core);
    if (!frontend::start(f)) {
        std::fprintf(stderr, "bench: the core refused to start\n");
        std::exit(1);
    }
    started[fresh] = true;
    return f;
}

namespace {

FrameInputs player_inputs(const frontend::PadMask (&pads)[frontend::pad_count]) {
    FrameInputs inputs;
    // Goes through the core's own read_inputs, so a replayed match step gets its inputs by the
    // same rules.
    larkspin::read_inputs(
        [&](unsigned port, unsigned button) {
            return frontend::pad_answer(pads, port, RETRO_DEVICE_JOYPAD, 0, button) != 0;
        },
        inputs.players);
    return inputs;
}

RecordedMatch record() {
    frontend::Frontend& frontend = started_frontend(/*fresh=*/true);
    RecordedMatch match;
    // The state before frame 0 goes in first, so states[i + 1] follows frame i: 6000 frames leave
    // 6001 states.
    match.states.push_back(formats::match_in(frontend::save_state(frontend)));
    play::Players bots = play::all_bots();
    const long played = play::play_match(frontend, bots, recorded_frames, [&](const play::PlayedFrame& f) {
        match.pads.push_back({{f.pads[0], f.pads[1], f.pads[2], f.pads[3]}});
        match.inputs.push_back(player_inputs(f.pads));
        match.states.push_back(f.after);
        return true;
    });
    if (played != recorded_frames) {
        std::fprintf(stderr, "bench: the core wrote no savestate of a match\n");
        std::exit(1);
    }
    return match;
}

}  // namespace

const RecordedMatch& recorded_match() {
    static const RecordedMatch match = record();
    return match;
}

}  // namespace bench
