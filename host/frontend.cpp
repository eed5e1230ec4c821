/*
 * Plays the libretro frontend for one core at a time: static callbacks answer the core and store
 * what it sends in the Frontend that active points to. attach opens the core and registers the
 * callbacks, start initialises it, run_frame plays a frame, and save_state and load_state work
 * between frames until detach closes the core. Apart from detach, these set active before they
 * call a core function, because the environment, video, audio batch and input state callbacks use
 * the pointer without a null check.
 */
#include "host/frontend.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace host {
namespace {

Frontend* active = nullptr;

const char* level_name(retro_log_level level) {
    switch (level) {
        case RETRO_LOG_DEBUG: return "debug";
        case RETRO_LOG_INFO: return "info";
        case RETRO_LOG_WARN: return "warn";
        case RETRO_LOG_ERROR: return "error";
        default: return "?";
    }
}

void on_log(retro_log_level level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string line = std::string("[") + level_name(level) + "] " + text;
    // The core may keep the log pointer, so a line that arrives while no frontend is active is
    // dropped.
    if (active == nullptr) return;
    if (active->options.echo_log) std::fputs(line.c_str(), stdout);
    active->log_lines.push_back(std::move(line));
}

bool on_environment(unsigned cmd, void* data) {
    Frontend& f = *active;
    f.environment_calls.push_back(cmd);
    switch (cmd) {
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
            f.support_no_game = *static_cast<const bool*>(data);
            return true;
        case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO: {
            f.controller_info.clear();
            // No count is passed; the entry with null types ends the array. The structs are
            // copied, but the pointers inside them still lead to the core's memory.
            for (auto* info = static_cast<const retro_controller_info*>(data); info->types != nullptr; ++info) {
                f.controller_info.push_back(*info);
            }
            return true;
        }
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS: {
            f.input_descriptors.clear();
            for (auto* d = static_cast<const retro_input_descriptor*>(data); d->description != nullptr; ++d) {
                f.input_descriptors.push_back(*d);
            }
            return true;
        }
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            if (!f.options.offer_log) return false;
            static_cast<retro_log_callback*>(data)->log = on_log;
            return true;
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            if (!f.options.accept_xrgb8888) return false;
            f.pixel_format = *static_cast<const retro_pixel_format*>(data);
            return f.pixel_format == RETRO_PIXEL_FORMAT_XRGB8888;
        default:
            return false;
    }
}

void on_video(const void* data, unsigned width, unsigned height, size_t pitch) {
    Frontend& f = *active;
    f.video_width = width;
    f.video_height = height;
    // Resizing comes before the duplicate check; at an unchanged size it leaves the old pixels in
    // place.
    f.video.resize(static_cast<size_t>(width) * height);
    if (data == nullptr) return;  // a duplicate frame: keep the last one
    for (unsigned row = 0; row < height; ++row) {
        // pitch is in bytes and may exceed width * 4, so rows are copied singly to drop the
        // padding: with width 480 and pitch 2048, the last 128 bytes of a row are skipped.
        std::memcpy(&f.video[static_cast<size_t>(row) * width], static_cast<const char*>(data) + row * pitch,
                    width * sizeof(std::uint32_t));
    }
}

void on_audio_sample(int16_t, int16_t) {}

size_t on_audio_batch(const int16_t* data, size_t frames) {
    // A stereo frame is two samples, so 800 frames give 1600 values. assign replaces the previous
    // batch.
    active->audio.assign(data, data + frames * 2);
    return frames;
}

void on_input_poll() {}

int16_t on_input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
    Frontend& f = *active;
    std::int16_t answer = 0;
    // The answer is bit id of the port's mask: 0x0110 gives 1 for ids 4 and 8. A query outside
    // these ranges gets 0 but is still recorded below.
    if (port < pad_count && device == RETRO_DEVICE_JOYPAD && index == 0 && id <= 15) {
        answer = static_cast<std::int16_t>((f.pads[port] >> id) & 1);
    }
    f.input_queries.push_back({port, device, index, id, answer});
    return answer;
}

}  // namespace

bool attach(Frontend& frontend, const std::string& core_path, std::string& error, bool fresh) {
    const bool opened = fresh ? open_fresh_core(core_path, frontend.core, error)
                              : open_core(core_path, frontend.core, error);
    if (!opened) return false;
    active = &frontend;
    CoreLibrary& core = frontend.core;
    core.set_environment(on_environment);
    core.set_video_refresh(on_video);
    core.set_audio_sample(on_audio_sample);
    core.set_audio_sample_batch(on_audio_batch);
    core.set_input_poll(on_input_poll);
    core.set_input_state(on_input_state);
    return true;
}

void renegotiate(Frontend& frontend) {
    active = &frontend;
    frontend.core.set_environment(on_environment);
}

bool start(Frontend& frontend) {
    active = &frontend;
    frontend.core.init();
    return frontend.core.load_game(nullptr);
}

void run_frame(Frontend& frontend, const PadMask (&pads)[pad_count]) {
    active = &frontend;
    std::memcpy(frontend.pads, pads, sizeof pads);
    frontend.input_queries.clear();
    frontend.core.run();
    ++frontend.frames_run;
}

std::vector<std::uint8_t> save_state(Frontend& frontend) {
    active = &frontend;
    std::vector<std::uint8_t> state(frontend.core.serialize_size());
    // An empty vector tells the caller that the core refused to serialize.
    if (!frontend.core.serialize(state.data(), state.size())) state.clear();
    return state;
}

bool load_state(Frontend& frontend, const std::vector<std::uint8_t>& state) {
    active = &frontend;
    return frontend.core.unserialize(state.data(), state.size());
}

void detach(Frontend& frontend) {
    // If another frontend has become active since, it stays active.
    if (active == &frontend) active = nullptr;
    close_core(frontend.core);
}

}  // namespace host
