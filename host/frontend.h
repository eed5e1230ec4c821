// The frontend side of the libretro API, for running a core without a display:
// it answers the environment (XRGB8888 yes, a log interface that prints to
// stdout), keeps the last frame and audio batch, and answers input queries
// from four button masks that the caller sets before each frame.
//
// libretro callbacks carry no user pointer, so one Frontend is active at a
// time; attach() makes it so.
#pragma once

#include <libretro.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/core_library.h"

namespace host {

inline constexpr int pad_count = 4;

// Buttons held on one RetroPad: bit n is RETRO_DEVICE_ID_JOYPAD id n.
using PadMask = std::uint16_t;

struct FrontendOptions {
    bool accept_xrgb8888 = true;  // answer SET_PIXEL_FORMAT with yes
    bool offer_log = true;        // answer GET_LOG_INTERFACE with a printf
    bool echo_log = true;         // print the core's log lines on stdout
};

struct InputQuery {
    unsigned port, device, index, id;
    std::int16_t answer = 0;  // what the core was told
};

struct Frontend {
    CoreLibrary core;
    FrontendOptions options;

    // What the core told us.
    std::vector<unsigned> environment_calls;  // every command, in order
    std::vector<retro_controller_info> controller_info;  // up to the terminating entry
    std::vector<retro_input_descriptor> input_descriptors;  // up to the terminating entry
    bool support_no_game = false;
    int pixel_format = -1;
    std::vector<std::string> log_lines;  // "[level] text" as the core logged them

    // The last frame and audio batch.
    std::vector<std::uint32_t> video;  // width * height pixels, rows packed
    unsigned video_width = 0, video_height = 0;
    std::vector<std::int16_t> audio;   // interleaved stereo of the last batch
    std::uint64_t frames_run = 0;

    // Input of the current frame and the queries the core made in it.
    PadMask pads[pad_count] = {};
    std::vector<InputQuery> input_queries;  // cleared at every run_frame
};

// Opens the core (a fresh private copy when fresh is set), makes this frontend
// the active one and hands the core all its callbacks, set_environment first.
bool attach(Frontend& frontend, const std::string& core_path, std::string& error, bool fresh = false);

// Hands the core the environment callback again, so it negotiates anew with
// the frontend's current options.
void renegotiate(Frontend& frontend);

// retro_init and retro_load_game with no content; false when the load fails.
bool start(Frontend& frontend);

// Runs one frame with the given pads held.
void run_frame(Frontend& frontend, const PadMask (&pads)[pad_count]);

std::vector<std::uint8_t> save_state(Frontend& frontend);
bool load_state(Frontend& frontend, const std::vector<std::uint8_t>& state);

void detach(Frontend& frontend);

}  // namespace host
