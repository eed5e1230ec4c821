// A headless libretro frontend: it hands a core its callbacks, answers the
// environment (no content needed, XRGB8888 pictures, a log interface), keeps
// the last frame and audio batch, and answers input queries from four
// RetroPad button masks set before each frame. It knows nothing of the game
// it runs.
//
// libretro callbacks carry no user pointer, so one Frontend is active at a
// time: every call below makes its frontend the active one.
#pragma once

#include <libretro.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core_library.h"

namespace frontend {

inline constexpr int pad_count = 4;

// Buttons held on one RetroPad: bit n is RETRO_DEVICE_ID_JOYPAD id n.
using PadMask = std::uint16_t;

// What a RetroPad with these buttons held answers to an input-state query:
// 1 or 0 for a joypad button of ports 0..3, 0 for anything else.
std::int16_t pad_answer(const PadMask (&pads)[pad_count], unsigned port, unsigned device, unsigned index,
                        unsigned id);

// "debug", "info", "warn" or "error", as log lines are marked.
const char* log_level_name(retro_log_level level);

struct InputQuery {
    unsigned port, device, index, id;
    std::int16_t answer = 0;  // what the core was told
};

struct Frontend {
    CoreLibrary core;
    std::FILE* log = stdout;  // where the core's log lines go ("[warn] text"); null: nowhere

    // The last frame (rows packed, XRGB8888) and audio batch (interleaved stereo).
    std::vector<std::uint32_t> video;
    unsigned video_width = 0, video_height = 0;
    std::vector<std::int16_t> audio;
    std::uint64_t frames_run = 0;

    // Input of the current frame and the queries the core made in it.
    PadMask pads[pad_count] = {};
    std::vector<InputQuery> input_queries;  // cleared at every run_frame
};

// Takes over an opened core and hands it all its callbacks, set_environment first.
void attach(Frontend& frontend, const CoreLibrary& core);

// retro_init and retro_load_game with no content; false when the load fails.
bool start(Frontend& frontend);

// Runs one frame with the given pads held.
void run_frame(Frontend& frontend, const PadMask (&pads)[pad_count]);

// The core's savestate; empty when it cannot write one.
std::vector<std::uint8_t> save_state(Frontend& frontend);
bool load_state(Frontend& frontend, const std::vector<std::uint8_t>& state);

// Closes the core; the frontend is inactive afterwards.
void detach(Frontend& frontend);

}  // namespace frontend
