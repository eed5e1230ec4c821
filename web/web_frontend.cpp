// The web player's side of the libretro boundary. The core is linked in as
// the static library it is built as here; this file is the frontend it talks
// to: it answers the environment, holds the four pads the page sets, keeps a
// copy of the picture and the sound, and gives the page's JavaScript a few
// plain C functions to drive all of it.
#include <libretro.h>

#include <emscripten/console.h>
#include <emscripten/emscripten.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned screen_width = 480;
constexpr unsigned screen_height = 320;
constexpr std::size_t audio_frames = 800;  // stereo frames per video frame
constexpr unsigned pad_count = 4;
constexpr std::size_t state_capacity = 16384;  // room for the core's savestate, checked at start

std::uint32_t video[screen_width * screen_height];  // XRGB8888, as the core wrote it
std::int16_t audio[audio_frames * 2];               // left, right, left, ...
std::uint8_t state[state_capacity];                 // savestates pass through here both ways
std::uint16_t pads[pad_count];                      // bit i = RETRO_DEVICE_ID_JOYPAD id i
bool keep_video = false;                            // copy the picture of the frame being run

void log_line(retro_log_level level, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
    if (level >= RETRO_LOG_ERROR) {
        emscripten_console_error(line);
    } else if (level == RETRO_LOG_WARN) {
        emscripten_console_warn(line);
    } else {
        emscripten_console_log(line);
    }
}

bool environment(unsigned command, void* data) {
    switch (command) {
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            return *static_cast<const retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            static_cast<retro_log_callback*>(data)->log = log_line;
            return true;
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
            return true;
        default:
            return false;
    }
}

void take_video(const void* data, unsigned width, unsigned height, std::size_t pitch) {
    if (!keep_video || data == nullptr || width != screen_width || height != screen_height) return;
    for (unsigned y = 0; y < height; ++y) {
        std::memcpy(video + y * screen_width, static_cast<const std::uint8_t*>(data) + y * pitch,
                    screen_width * sizeof(std::uint32_t));
    }
}

std::size_t take_audio(const std::int16_t* data, std::size_t frames) {
    std::memcpy(audio, data, (frames < audio_frames ? frames : audio_frames) * 2 * sizeof(std::int16_t));
    return frames;
}

void take_sample(std::int16_t, std::int16_t) {}

void poll() {}

std::int16_t answer(unsigned port, unsigned device, unsigned index, unsigned id) {
    if (port >= pad_count || device != RETRO_DEVICE_JOYPAD || index != 0 || id > 15) return 0;
    return (pads[port] >> id) & 1;
}

}  // namespace

extern "C" {

// Starts the core with no content; false if it refused.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_start() {
    if (retro_serialize_size() > state_capacity) {
        emscripten_console_error("larkspin: the savestate does not fit the web player's buffer");
        return false;
    }
    retro_set_environment(environment);
    retro_set_video_refresh(take_video);
    retro_set_audio_sample(take_sample);
    retro_set_audio_sample_batch(take_audio);
    retro_set_input_poll(poll);
    retro_set_input_state(answer);
    retro_init();
    return retro_load_game(nullptr);
}

EMSCRIPTEN_KEEPALIVE void larkspin_web_set_pads(unsigned pad1, unsigned pad2, unsigned pad3, unsigned pad4) {
    pads[0] = static_cast<std::uint16_t>(pad1);
    pads[1] = static_cast<std::uint16_t>(pad2);
    pads[2] = static_cast<std::uint16_t>(pad3);
    pads[3] = static_cast<std::uint16_t>(pad4);
}

// Runs `frames` frames on the pads set last. The sound of the last frame is
// kept; its picture too when `picture` is true (the frames before it are
// never shown, so their pictures are not copied).
EMSCRIPTEN_KEEPALIVE void larkspin_web_run(unsigned frames, bool picture) {
    for (unsigned i = 0; i < frames; ++i) {
        keep_video = picture && i + 1 == frames;
        retro_run();
    }
    keep_video = false;
}

EMSCRIPTEN_KEEPALIVE void larkspin_web_reset() { retro_reset(); }

EMSCRIPTEN_KEEPALIVE std::uint32_t* larkspin_web_video() { return video; }
EMSCRIPTEN_KEEPALIVE std::int16_t* larkspin_web_audio() { return audio; }
EMSCRIPTEN_KEEPALIVE std::uint8_t* larkspin_web_state() { return state; }
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_state_size() { return retro_serialize_size(); }

// The savestate goes to the state buffer.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_save() { return retro_serialize(state, retro_serialize_size()); }

// Loads the first `size` bytes of the state buffer; false (and the match as
// it was) when the core refuses them.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_load(std::size_t size) {
    return size <= state_capacity && retro_unserialize(state, size);
}

}  // extern "C"
