// What both fuzz targets share: a silent frontend linked straight to the
// core's entry points, and a way to play frames from fuzzer bytes.
#pragma once

#include <libretro.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

inline const std::uint8_t* pad_bytes = nullptr;  // one byte per pad of the current frame

inline void quiet_log(retro_log_level, const char*, ...) {}

inline bool environment(unsigned cmd, void* data) {
    if (cmd == RETRO_ENVIRONMENT_SET_PIXEL_FORMAT) return *static_cast<const retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
    if (cmd == RETRO_ENVIRONMENT_GET_LOG_INTERFACE) {
        static_cast<retro_log_callback*>(data)->log = quiet_log;
        return true;
    }
    return false;
}

inline void video(const void*, unsigned, unsigned, size_t) {}
inline size_t audio(const int16_t*, size_t frames) { return frames; }
inline void poll() {}

// Bits 0..5 of a pad byte: up, down, left, right, A, B.
inline int16_t input(unsigned port, unsigned, unsigned, unsigned id) {
    if (pad_bytes == nullptr || port > 3) return 0;
    const std::uint8_t pad = pad_bytes[port];
    switch (id) {
        case RETRO_DEVICE_ID_JOYPAD_UP: return pad & 1;
        case RETRO_DEVICE_ID_JOYPAD_DOWN: return (pad >> 1) & 1;
        case RETRO_DEVICE_ID_JOYPAD_LEFT: return (pad >> 2) & 1;
        case RETRO_DEVICE_ID_JOYPAD_RIGHT: return (pad >> 3) & 1;
        case RETRO_DEVICE_ID_JOYPAD_A: return (pad >> 4) & 1;
        case RETRO_DEVICE_ID_JOYPAD_B: return (pad >> 5) & 1;
        default: return 0;
    }
}

// Hooks the core up and loads the game once per process.
inline void start_core() {
    static bool started = false;
    if (started) return;
    started = true;
    retro_set_environment(environment);
    retro_set_video_refresh(video);
    retro_set_audio_sample_batch(audio);
    retro_set_input_poll(poll);
    retro_set_input_state(input);
    retro_init();
    retro_load_game(nullptr);
}

// Plays one frame per four bytes, at most max_frames.
inline void play(const std::uint8_t* data, size_t size, size_t max_frames) {
    for (size_t frame = 0; frame < max_frames && size >= 4; ++frame, data += 4, size -= 4) {
        pad_bytes = data;
        retro_run();
    }
    pad_bytes = nullptr;
}

}  // namespace fuzz
