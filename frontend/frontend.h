// A headless libretro frontend: it loads any core, hands it its callbacks,
// answers the environment and the pads through the toolkit (toolkit.h), keeps
// the last frame and the sound of the last frame run, and answers input
// queries from four RetroPad button masks set before each frame. It knows
// nothing of the game it runs.
//
//     frontend::CoreLibrary core;
//     std::string error;
//     if (!frontend::open_core("some_libretro.so", core, error)) return fail(error);
//     frontend::Frontend f;
//     frontend::attach(f, core);
//     if (!frontend::start(f)) return fail("the core would not start");
//     const frontend::PadMask pads[frontend::pad_count] = {1u << RETRO_DEVICE_ID_JOYPAD_A, 0, 0, 0};
//     frontend::run_frame(f, pads);  // f.video holds the frame, f.audio its sound
//     frontend::detach(f);
//
// The buffers are sized once at start, from what retro_get_system_av_info
// announces; running a frame allocates nothing.
//
// libretro callbacks carry no user pointer, so one Frontend is active at a
// time: every call below makes its frontend the active one.
#pragma once

#include <libretro.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "core_library.h"
#include "toolkit.h"

namespace frontend {

// Where a frontend's log lines go instead of a file: the level, and the line
// without its trailing newline.
using LogSink = void (*)(retro_log_level level, const char* line);

struct Frontend {
    CoreLibrary core;
    std::FILE* log = stdout;  // where the core's log lines go ("[warn] text"); null: nowhere
    LogSink log_sink = nullptr;  // set: the lines go here rather than to log

    // What to copy out of the frames run (off: the callbacks are only counted).
    bool keep_picture = true;
    bool keep_sound = true;

    // Room per frame, from retro_get_system_av_info at start; a frame or sound
    // that does not fit is not kept, and the log says so.
    Capacity capacity;

    // The last frame (rows packed, XRGB8888) and the sound of the last frame
    // run (every audio batch of it in order, interleaved stereo).
    std::vector<std::uint32_t> video;
    unsigned video_width = 0, video_height = 0;
    std::vector<std::int16_t> audio;
    std::uint64_t frames_run = 0;

    // Callbacks in the last run_frame: frames handed over (duplicates
    // included) and audio batches.
    unsigned video_calls = 0, audio_batches = 0;

    // Input of the current frame and the queries the core made in it. When
    // recorded is set, the queries take their answers from it (a movie being
    // played back) instead of from the pads.
    PadMask pads[pad_count] = {};
    AnswerStream* recorded = nullptr;
    std::vector<InputQuery> input_queries;  // cleared at every run_frame
};

// Takes over an opened core and hands it all its callbacks, set_environment first.
void attach(Frontend& frontend, const CoreLibrary& core);

// retro_init and retro_load_game with no content, then the buffers sized
// from retro_get_system_av_info; false when the load fails.
bool start(Frontend& frontend);

// Runs one frame with the given pads held.
void run_frame(Frontend& frontend, const PadMask (&pads)[pad_count]);

// The core's savestate; empty when it cannot write one.
std::vector<std::uint8_t> save_state(Frontend& frontend);
// The same into the caller's buffer, allocating nothing: false when the
// buffer is not the core's savestate size or the core writes none.
bool save_state(Frontend& frontend, std::span<std::uint8_t> state);
bool load_state(Frontend& frontend, std::span<const std::uint8_t> state);

// Closes the core; the frontend is inactive afterwards.
void detach(Frontend& frontend);

}  // namespace frontend
