/*
 * Drives one libretro core and records what it hands back. attach installs the callbacks, start
 * loads the core and sizes the buffers, and each run_frame clears the per-frame records before the
 * core fills them through the callbacks. The callbacks find their Frontend through the shared
 * pointer active, so calls that enter the core set it first. The order is attach, start, any
 * number of frames and state calls, then detach.
 */
#include "frontend.h"

#include "fingerprint.h"

#include <cstdarg>
#include <cstring>

namespace frontend {
namespace {

// The video, audio and input callbacks use this unchecked, so the core may call them only while a
// frontend is attached. Logging alone tests it for null.
Frontend* active = nullptr;

// Input queries kept per frame before the list has to grow: 16 buttons on
// each of the four pads, every one asked several times over.
constexpr std::size_t expected_queries = 256;

void write_log(retro_log_level level, const char* format, va_list args) {
    if (active == nullptr) return;
    char line[1024];
    if (active->log_sink != nullptr) {
        const std::size_t length = format_log_text(line, sizeof line, format, args);
        // Strips one newline at most. A message cut at 1023 characters has already lost its own,
        // and then nothing is removed.
        if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
        active->log_sink(level, line);
        return;
    }
    if (active->log == nullptr) return;
    const std::size_t length = format_log_line(line, sizeof line, level, format, args);
    std::fwrite(line, 1, length, active->log);
}

void on_log(retro_log_level level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_log(level, format, args);
    va_end(args);
}

// The frontend's own complaints, in the core's log.
void complain(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_log(RETRO_LOG_ERROR, format, args);
    va_end(args);
}

bool on_environment(unsigned cmd, void* data) { return answer_environment(cmd, data, {on_log}); }

void on_video(const void* data, unsigned width, unsigned height, size_t pitch) {
    Frontend& f = *active;
    ++f.video_calls;
    if (!f.keep_picture || data == nullptr) return;  // a duplicate frame: keep the last one
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    // An oversized frame leaves the previous picture and its dimensions in place, though
    // video_calls has already counted it.
    if (pixels > f.capacity.frame_pixels) {
        complain("frontend: a %ux%u frame does not fit the %zu pixels announced; not kept\n", width, height,
                 f.capacity.frame_pixels);
        return;
    }
    // Resized to the exact picture, not the maximum, since frame_fingerprints hashes the whole
    // vector.
    f.video.resize(pixels);  // within the capacity reserved at start
    copy_frame(f.video.data(), pixels, data, width, height, pitch);
    f.video_width = width;
    f.video_height = height;
}

void keep_sound(const int16_t* data, size_t frames) {
    Frontend& f = *active;
    if (!f.keep_sound) return;
    // Samples are interleaved, so size / 2 is the stereo frames held. With room for 800 and 799
    // held, a batch of 2 makes 801 and is dropped whole, not trimmed.
    if (f.audio.size() / 2 + frames > f.capacity.audio_frames) {
        complain("frontend: more than the %zu audio frames announced per video frame; not kept\n",
                 f.capacity.audio_frames);
        return;
    }
    f.audio.insert(f.audio.end(), data, data + frames * 2);  // within the capacity reserved at start
}

void on_audio_sample(int16_t left, int16_t right) {
    const int16_t frame[2] = {left, right};
    keep_sound(frame, 1);
}

size_t on_audio_batch(const int16_t* data, size_t frames) {
    ++active->audio_batches;
    keep_sound(data, frames);
    // Reports the batch as fully consumed even when it was not kept, so the core does not offer
    // the rest again.
    return frames;
}

void on_input_poll() {}

int16_t on_input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
    Frontend& f = *active;
    const std::int16_t answer =
        f.recorded != nullptr ? next_answer(*f.recorded) : pad_answer(f.pads, port, device, index, id);
    // The answer is stored with its query, so pads_answering can later rebuild the pads from this
    // list.
    f.input_queries.push_back({port, device, index, id, answer});
    return answer;
}

}  // namespace

void attach(Frontend& frontend, const CoreLibrary& core) {
    frontend.core = core;
    // Set before the callbacks are handed over, because a core may log or query the environment
    // from within set_environment.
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
    if (!frontend.core.load_game(nullptr)) return false;
    retro_system_av_info av{};
    // libretro makes these figures valid only after a successful load_game, so the buffers cannot
    // be sized any earlier.
    frontend.core.get_system_av_info(&av);
    frontend.capacity = capacity_for(av);
    frontend.video.reserve(frontend.capacity.frame_pixels);
    frontend.audio.reserve(frontend.capacity.audio_frames * 2);
    frontend.input_queries.reserve(expected_queries);
    return true;
}

void run_frame(Frontend& frontend, const PadMask (&pads)[pad_count]) {
    active = &frontend;
    // pads is a reference to the array, so sizeof covers all four masks: 8 bytes.
    std::memcpy(frontend.pads, pads, sizeof pads);
    // Queries, sound and counters start afresh, but video stays: a duplicate frame has to leave
    // the last picture there.
    frontend.input_queries.clear();
    frontend.audio.clear();
    frontend.video_calls = 0;
    frontend.audio_batches = 0;
    frontend.core.run();
    ++frontend.frames_run;
}

std::vector<std::uint8_t> save_state(Frontend& frontend) {
    std::vector<std::uint8_t> state(frontend.core.serialize_size());
    if (!save_state(frontend, std::span<std::uint8_t>(state))) state.clear();
    return state;
}

bool save_state(Frontend& frontend, std::span<std::uint8_t> state) {
    active = &frontend;
    // The size is compared first, so a buffer of the wrong length is refused before the core
    // writes into it.
    return state.size() == frontend.core.serialize_size() && frontend.core.serialize(state.data(), state.size());
}

bool load_state(Frontend& frontend, std::span<const std::uint8_t> state) {
    active = &frontend;
    return frontend.core.unserialize(state.data(), state.size());
}

// Hashes contents only, not the picture's dimensions: the same pixels as 2x3 or 3x2 give the same
// video value. A duplicate frame repeats the previous one.
StreamFingerprints frame_fingerprints(const Frontend& frontend, const std::vector<std::uint8_t>& state) {
    return {fingerprint(frontend.video.data(), frontend.video.size() * sizeof(std::uint32_t)),
            fingerprint(frontend.audio.data(), frontend.audio.size() * sizeof(std::int16_t)),
            fingerprint(state.data(), state.size())};
}

void detach(Frontend& frontend) {
    // Another frontend may have become active since; its pointer must survive. Clearing comes
    // before the close, so log lines sent while the library unloads are dropped.
    if (active == &frontend) active = nullptr;
    close_core(frontend.core);
}

}  // namespace frontend
