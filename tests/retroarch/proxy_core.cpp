// A test-only libretro core that stands between RetroArch and the real
// larkspin core: it loads a private copy of the real one (the file named by
// LARKSPIN_PROXY_CORE, else the one built with the tests), forwards every call
// both ways unchanged, and logs what the frontend did to the match, so that a
// test can judge from outside what RetroArch ran.
//
// RetroArch may hold several instances of a core at once (run-ahead's second
// instance is a copy of the library it loads next to the first). Each proxy
// instance therefore runs its own copy of the real core, with its own match,
// and writes its own log: <LARKSPIN_PROXY_LOG>.1 for the first instance in the
// process, .2 for the next, and so on, line by line as it goes:
//
//     run <frame> pads <p1>,<p2>,<p3>,<p4> video <hash> audio <hash> state <hash> throttle <mode>
//                                     after every retro_run
//     save <hash>                     every retro_serialize
//     load <hash> ok|refused <frame>  every retro_unserialize
//     reset                           every retro_reset
//
// <frame> is the match's own frame counter (after the run; of the loaded
// state), <p1>..<p4> the buttons the core was told were held on each port,
// as hex masks (bit n = RetroPad button id n), <mode> what the frontend
// answered to GET_THROTTLE_STATE after the run (RETRO_THROTTLE_*: 2 fast-
// forward, 4 rewinding, ...; "-" when it did not answer).
//
// The hashes are larkspin-host's fingerprints (its --hash output), taken of
// the frame, the audio batch and the savestate. It is built file-named like
// the real core so that RetroArch applies the real core's info file to it.
// Never installed.
#include <libretro.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/core_library.h"
#include "frontend/fingerprint.h"
#include "core/savestate.h"
#include "sim/match_state.h"

namespace {

struct Proxy {
    frontend::CoreLibrary real;
    std::FILE* log = nullptr;
    retro_environment_t environment = nullptr;
    retro_video_refresh_t video_refresh = nullptr;
    retro_audio_sample_batch_t audio_sample_batch = nullptr;
    retro_input_state_t input_state = nullptr;
    unsigned pads[4] = {};                          // held buttons seen in the frame being run
    std::uint64_t video_hash = 0, audio_hash = 0;  // of the frame being run
    std::vector<std::uint32_t> rows;                // a frame with its pitch removed
    std::vector<std::uint8_t> state;                // the proxy's own savestate buffer
};

Proxy proxy;

void close_log() {
    if (proxy.log != nullptr) std::fclose(proxy.log);
    proxy.log = nullptr;
}

// This instance's log: the first of <base>.1, <base>.2, ... not yet there.
// Creating the file exclusively numbers the instances in the order they
// start, whichever copy of this library each one runs in.
std::FILE* open_own_log(const char* base) {
    if (base == nullptr) return std::fopen("/dev/null", "w");
    for (unsigned n = 1; n < 1000; ++n) {
        const std::string path = std::string(base) + "." + std::to_string(n);
        std::FILE* file = std::fopen(path.c_str(), "wx");
        if (file != nullptr || errno != EEXIST) return file;
    }
    return nullptr;
}

// Opens the real core and the log on the first call of any entry point.
frontend::CoreLibrary& real() {
    if (proxy.real.handle != nullptr) return proxy.real;
    const char* core = std::getenv("LARKSPIN_PROXY_CORE");
    std::string error;
    if (!frontend::open_fresh_core(core != nullptr ? core : LARKSPIN_CORE_PATH, proxy.real, error)) {
        std::fprintf(stderr, "larkspin proxy core: %s\n", error.c_str());
        std::abort();
    }
    const char* log = std::getenv("LARKSPIN_PROXY_LOG");
    proxy.log = open_own_log(log);
    if (proxy.log == nullptr) {
        std::fprintf(stderr, "larkspin proxy core: cannot write %s.<n>\n", log);
        std::abort();
    }
    std::setvbuf(proxy.log, nullptr, _IOLBF, 0);
    std::atexit(close_log);
    return proxy.real;
}

void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(proxy.log, format, args);
    va_end(args);
}

unsigned long long hash_of(const void* data, std::size_t size) {
    return static_cast<unsigned long long>(frontend::fingerprint(data, size));
}

void on_video(const void* data, unsigned width, unsigned height, std::size_t pitch) {
    if (data != nullptr) {
        proxy.rows.resize(static_cast<std::size_t>(width) * height);
        for (unsigned y = 0; y < height; ++y) {
            std::memcpy(&proxy.rows[static_cast<std::size_t>(y) * width], static_cast<const char*>(data) + y * pitch,
                        width * sizeof(std::uint32_t));
        }
        proxy.video_hash = hash_of(proxy.rows.data(), proxy.rows.size() * sizeof(std::uint32_t));
    }
    proxy.video_refresh(data, width, height, pitch);
}

std::size_t on_audio_batch(const std::int16_t* data, std::size_t frames) {
    proxy.audio_hash = hash_of(data, frames * 2 * sizeof(std::int16_t));
    return proxy.audio_sample_batch(data, frames);
}

std::int16_t on_input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
    const std::int16_t answer = proxy.input_state(port, device, index, id);
    if (answer != 0 && port < 4 && device == RETRO_DEVICE_JOYPAD && id < 16) proxy.pads[port] |= 1u << id;
    return answer;
}

// The match's frame counter inside a savestate, 0 when it is none of ours.
std::uint32_t frame_of(const void* state, std::size_t size) {
    std::uint32_t frame = 0;
    const std::size_t at = larkspin::savestate_header_size + offsetof(larkspin::MatchState, frame);
    if (size >= larkspin::savestate_size) std::memcpy(&frame, static_cast<const char*>(state) + at, sizeof frame);
    return frame;
}

}  // namespace

RETRO_API unsigned retro_api_version(void) { return real().api_version(); }
RETRO_API void retro_set_environment(retro_environment_t cb) {
    proxy.environment = cb;
    real().set_environment(cb);
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) {
    proxy.video_refresh = cb;
    real().set_video_refresh(on_video);
}

RETRO_API void retro_set_audio_sample(retro_audio_sample_t cb) { real().set_audio_sample(cb); }

RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) {
    proxy.audio_sample_batch = cb;
    real().set_audio_sample_batch(on_audio_batch);
}

RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { real().set_input_poll(cb); }
RETRO_API void retro_set_input_state(retro_input_state_t cb) {
    proxy.input_state = cb;
    real().set_input_state(on_input_state);
}
RETRO_API void retro_init(void) { real().init(); }

RETRO_API void retro_deinit(void) {
    real().deinit();
    std::fflush(proxy.log);
}

RETRO_API void retro_get_system_info(retro_system_info* info) { real().get_system_info(info); }
RETRO_API void retro_get_system_av_info(retro_system_av_info* info) { real().get_system_av_info(info); }

RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device) {
    real().set_controller_port_device(port, device);
}

RETRO_API void retro_reset(void) {
    note("reset\n");
    real().reset();
}

RETRO_API bool retro_load_game(const retro_game_info* game) { return real().load_game(game); }

RETRO_API bool retro_load_game_special(unsigned type, const retro_game_info* info, size_t count) {
    return real().load_game_special(type, info, count);
}

RETRO_API void retro_unload_game(void) {
    real().unload_game();
    std::fflush(proxy.log);
}

RETRO_API void retro_run(void) {
    frontend::CoreLibrary& core = real();
    std::memset(proxy.pads, 0, sizeof proxy.pads);
    core.run();
    proxy.state.resize(core.serialize_size());
    if (!core.serialize(proxy.state.data(), proxy.state.size())) proxy.state.clear();
    retro_throttle_state throttle{};
    char mode[16] = "-";
    if (proxy.environment != nullptr && proxy.environment(RETRO_ENVIRONMENT_GET_THROTTLE_STATE, &throttle)) {
        std::snprintf(mode, sizeof mode, "%u", throttle.mode);
    }
    note("run %u pads %x,%x,%x,%x video %016llx audio %016llx state %016llx throttle %s\n",
         frame_of(proxy.state.data(), proxy.state.size()), proxy.pads[0], proxy.pads[1], proxy.pads[2], proxy.pads[3],
         static_cast<unsigned long long>(proxy.video_hash), static_cast<unsigned long long>(proxy.audio_hash),
         hash_of(proxy.state.data(), proxy.state.size()), mode);
}

RETRO_API size_t retro_serialize_size(void) { return real().serialize_size(); }

RETRO_API bool retro_serialize(void* data, size_t size) {
    const bool ok = real().serialize(data, size);
    if (ok) note("save %016llx\n", hash_of(data, real().serialize_size()));
    return ok;
}

RETRO_API bool retro_unserialize(const void* data, size_t size) {
    const bool ok = real().unserialize(data, size);
    const std::size_t ours = real().serialize_size();
    note("load %016llx %s %u\n", hash_of(data, size < ours ? size : ours), ok ? "ok" : "refused", frame_of(data, size));
    return ok;
}

RETRO_API void retro_cheat_reset(void) { real().cheat_reset(); }
RETRO_API void retro_cheat_set(unsigned index, bool enabled, const char* code) { real().cheat_set(index, enabled, code); }
RETRO_API unsigned retro_get_region(void) { return real().get_region(); }
RETRO_API void* retro_get_memory_data(unsigned id) { return real().get_memory_data(id); }
RETRO_API size_t retro_get_memory_size(unsigned id) { return real().get_memory_size(id); }
