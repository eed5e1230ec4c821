#include "frontend.h"

#include "fingerprint.h"

#include <cstdarg>
#include <cstring>

namespace frontend {
namespace {

Frontend* active = nullptr;

void on_log(retro_log_level level, const char* format, ...) {
    if (active == nullptr || active->log == nullptr) return;
    std::fprintf(active->log, "[%s] ", log_level_name(level));
    va_list args;
    va_start(args, format);
    std::vfprintf(active->log, format, args);
    va_end(args);
}

bool on_environment(unsigned cmd, void* data) {
    switch (cmd) {
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
            return true;  // noted: every port has a RetroPad and the game needs no content
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            static_cast<retro_log_callback*>(data)->log = on_log;
            return true;
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            return *static_cast<const retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
        default:
            return false;
    }
}

void on_video(const void* data, unsigned width, unsigned height, size_t pitch) {
    Frontend& f = *active;
    if (data == nullptr) return;  // a duplicate frame: keep the last one
    f.video_width = width;
    f.video_height = height;
    f.video.resize(static_cast<size_t>(width) * height);
    for (unsigned row = 0; row < height; ++row) {
        std::memcpy(&f.video[static_cast<size_t>(row) * width], static_cast<const char*>(data) + row * pitch,
                    width * sizeof(std::uint32_t));
    }
}

void on_audio_sample(int16_t, int16_t) {}

size_t on_audio_batch(const int16_t* data, size_t frames) {
    active->audio.assign(data, data + frames * 2);
    return frames;
}

void on_input_poll() {}

int16_t on_input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
    Frontend& f = *active;
    const std::int16_t answer = pad_answer(f.pads, port, device, index, id);
    f.input_queries.push_back({port, device, index, id, answer});
    return answer;
}

}  // namespace

const char* log_level_name(retro_log_level level) {
    switch (level) {
        case RETRO_LOG_DEBUG: return "debug";
        case RETRO_LOG_INFO: return "info";
        case RETRO_LOG_WARN: return "warn";
        case RETRO_LOG_ERROR: return "error";
        default: return "?";
    }
}

std::int16_t pad_answer(const PadMask (&pads)[pad_count], unsigned port, unsigned device, unsigned index,
                        unsigned id) {
    if (port >= pad_count || device != RETRO_DEVICE_JOYPAD || index != 0 || id > 15) return 0;
    return static_cast<std::int16_t>((pads[port] >> id) & 1);
}

void attach(Frontend& frontend, const CoreLibrary& core) {
    frontend.core = core;
    active = &frontend;
    core.set_environment(on_environment);
    core.set_video_refresh(on_video);
    core.set_audio_sample(on_audio_sample);
    core.set_audio_sample_batch(on_audio_batch);
    core.set_input_poll(on_input_poll);
    core.set_input_state(on_input_state);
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
    if (!frontend.core.serialize(state.data(), state.size())) state.clear();
    return state;
}

bool load_state(Frontend& frontend, const std::vector<std::uint8_t>& state) {
    active = &frontend;
    return frontend.core.unserialize(state.data(), state.size());
}

StreamFingerprints frame_fingerprints(const Frontend& frontend, const std::vector<std::uint8_t>& state) {
    return {fingerprint(frontend.video.data(), frontend.video.size() * sizeof(std::uint32_t)),
            fingerprint(frontend.audio.data(), frontend.audio.size() * sizeof(std::int16_t)),
            fingerprint(state.data(), state.size())};
}

void detach(Frontend& frontend) {
    if (active == &frontend) active = nullptr;
    close_core(frontend.core);
}

}  // namespace frontend
