// The core's one and only context: the frontend's callbacks, the picture
// sheet, the match, the framebuffer and the audio buffer. It lives in static
// storage for the life of the library; nothing is ever allocated.
#pragma once

#include <libretro.h>

#include <cstdint>

#include "gfx/picture_sheet.h"
#include "gfx/views.h"
#include "sim/match_state.h"
#include "sound/mixer.h"

namespace larkspin {

// "LARK" as a big-endian word: every reset starts the same first arena.
inline constexpr std::uint32_t match_seed = 0x4C41524B;

struct CoreContext {
    retro_environment_t environment;
    retro_video_refresh_t video_refresh;
    retro_audio_sample_batch_t audio_sample_batch;
    retro_input_poll_t input_poll;
    retro_input_state_t input_state;
    retro_log_printf_t log_printf;  // null when the frontend offers no log interface
    bool pictures_ok;               // build_pictures succeeded at retro_init
    PictureSheet sheet;
    MatchState match;
    // XRGB8888, pitch 1920 bytes. On a cache-line boundary, so that every row
    // starts on one and runs of words land on the same boundaries every frame.
    alignas(64) std::uint32_t framebuffer[screen_width * screen_height];
    std::int16_t audio_buffer[frames_per_mix * 2];             // left, right, left, ...
};

extern CoreContext core;

}  // namespace larkspin
