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
//     drift <frame> <port> <button>   the frame the drift switch (below) bends
//
// <frame> is the match's own frame counter (after the run; of the loaded
// state), <p1>..<p4> the buttons the core was told were held on each port,
// as hex masks (bit n = RetroPad button id n), <mode> what the frontend
// answered to GET_THROTTLE_STATE after the run (RETRO_THROTTLE_*: 2 fast-
// forward, 4 rewinding, ...; "-" when it did not answer).
//
// The drift switch, for tests that must see a sync check catch a peer whose
// match runs apart: LARKSPIN_PROXY_DRIFT="<frames>:<port>:<button>" makes the
// match frame <frames> after the first state this instance loads (a netplay
// client's join) a drifting one: every run of that frame feeds the core the
// other answer for that button on that port (0-3, RetroPad id 0-15), while
// the log keeps RetroArch's answer, as a core that runs apart on the same
// input would. Unset, the proxy changes nothing.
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
#include "frontend/toolkit.h"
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
    std::vector<std::uint32_t> rows;                // a frame with its pitch removed, sized at load
    std::vector<std::uint8_t> state;                // the proxy's own savestate buffer, sized at load
    std::uint32_t frame = 0;                        // the match frame last run or loaded
    struct Drift {
        bool asked = false;         // the switch is set
        std::uint32_t after = 0;    // frames after the first load
        unsigned port = 0, button = 0;
        bool armed = false;         // the first load came: `frame` is the one to bend
        std::uint32_t frame = 0;
        bool now = false;           // the frame being run is it
    } drift;
};

Proxy proxy;

// Reads LARKSPIN_PROXY_DRIFT; a malformed value stops the run rather than
// letting a test believe it drifted.
void read_drift_switch() {
    const char* text = std::getenv("LARKSPIN_PROXY_DRIFT");
    if (text == nullptr) return;
    unsigned long after = 0, port = 0, button = 0;
    char tail = 0;
    if (std::sscanf(text, "%lu:%lu:%lu%c", &after, &port, &button, &tail) != 3 || after == 0 || after > 1'000'000 ||
        port > 3 || button > 15) {
        std::fprintf(stderr, "larkspin proxy core: LARKSPIN_PROXY_DRIFT is not <frames>:<port 0-3>:<button 0-15>: %s\n",
                     text);
        std::abort();
    }
    proxy.drift.asked = true;
    proxy.drift.after = static_cast<std::uint32_t>(after);
    proxy.drift.port = static_cast<unsigned>(port);
    proxy.drift.button = static_cast<unsigned>(button);
}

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
    read_drift_switch();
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
    if (frontend::copy_frame(proxy.rows.data(), proxy.rows.size(), data, width, height, pitch)) {
        proxy.video_hash = hash_of(proxy.rows.data(), static_cast<std::size_t>(width) * height * sizeof(std::uint32_t));
    } else if (data != nullptr) {
        std::fprintf(stderr, "larkspin proxy core: a %ux%u frame does not fit what the core announced at load\n", width, height);
        std::abort();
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
    if (proxy.drift.now && port == proxy.drift.port && device == RETRO_DEVICE_JOYPAD && id == proxy.drift.button) {
        return answer != 0 ? 0 : 1;
    }
    return answer;
}

// The match's frame counter inside a savestate, 0 when it is none of ours.
std::uint32_t frame_of(const void* state, std::size_t size) {
    std::uint32_t frame = 0;
    const std::size_t at = larkspin::savestate_header_size + offsetof(larkspin::MatchState, frame);
    if (size >= larkspin::savestate_size) std::memcpy(&frame, static_cast<const char*>(state) + at, sizeof frame);
    return frame;
}

// What the proxy does beyond passing a call on: it keeps RetroArch's
// callbacks and hands the real core its own, which pass everything on
// unchanged; it logs runs, savestates and resets.

void set_environment(retro_environment_t cb) {
    proxy.environment = cb;
    real().set_environment(cb);
}

void set_video_refresh(retro_video_refresh_t cb) {
    proxy.video_refresh = cb;
    real().set_video_refresh(on_video);
}

void set_audio_sample_batch(retro_audio_sample_batch_t cb) {
    proxy.audio_sample_batch = cb;
    real().set_audio_sample_batch(on_audio_batch);
}

void set_input_state(retro_input_state_t cb) {
    proxy.input_state = cb;
    real().set_input_state(on_input_state);
}

void deinit() {
    real().deinit();
    std::fflush(proxy.log);
}

void reset() {
    note("reset\n");
    real().reset();
}

// Once the game is loaded the core's announcement holds: the buffers are
// sized here, and running frames allocates nothing.
bool load_game(const retro_game_info* game) {
    frontend::CoreLibrary& core = real();
    if (!core.load_game(game)) return false;
    retro_system_av_info av{};
    core.get_system_av_info(&av);
    proxy.rows.assign(frontend::capacity_for(av).frame_pixels, 0);
    proxy.state.reserve(core.serialize_size());
    return true;
}

void unload_game() {
    real().unload_game();
    std::fflush(proxy.log);
}

void run() {
    frontend::CoreLibrary& core = real();
    std::memset(proxy.pads, 0, sizeof proxy.pads);
    proxy.drift.now = proxy.drift.armed && proxy.frame + 1 == proxy.drift.frame;
    if (proxy.drift.now) note("drift %u %u %u\n", proxy.drift.frame, proxy.drift.port, proxy.drift.button);
    core.run();
    proxy.drift.now = false;
    proxy.state.resize(core.serialize_size());
    if (!core.serialize(proxy.state.data(), proxy.state.size())) proxy.state.clear();
    retro_throttle_state throttle{};
    char mode[16] = "-";
    if (proxy.environment != nullptr && proxy.environment(RETRO_ENVIRONMENT_GET_THROTTLE_STATE, &throttle)) {
        std::snprintf(mode, sizeof mode, "%u", throttle.mode);
    }
    proxy.frame = frame_of(proxy.state.data(), proxy.state.size());
    note("run %u pads %x,%x,%x,%x video %016llx audio %016llx state %016llx throttle %s\n",
         proxy.frame, proxy.pads[0], proxy.pads[1], proxy.pads[2], proxy.pads[3],
         static_cast<unsigned long long>(proxy.video_hash), static_cast<unsigned long long>(proxy.audio_hash),
         hash_of(proxy.state.data(), proxy.state.size()), mode);
}

bool serialize(void* data, size_t size) {
    const bool ok = real().serialize(data, size);
    if (ok) note("save %016llx\n", hash_of(data, real().serialize_size()));
    return ok;
}

bool unserialize(const void* data, size_t size) {
    const bool ok = real().unserialize(data, size);
    const std::size_t ours = real().serialize_size();
    if (ok) proxy.frame = frame_of(data, size);
    if (ok && proxy.drift.asked && !proxy.drift.armed) {
        proxy.drift.armed = true;
        proxy.drift.frame = proxy.frame + proxy.drift.after;
    }
    note("load %016llx %s %u\n", hash_of(data, size < ours ? size : ours), ok ? "ok" : "refused", frame_of(data, size));
    return ok;
}

// Every other entry point goes straight to the real core.
#define PASS_ON(result, name, parameters, arguments) \
    result pass_on_##name parameters { return real().name arguments; }
LIBRETRO_ENTRY_POINTS(PASS_ON)
#undef PASS_ON

// The proxy's answer to each entry point.
const frontend::CoreLibrary& answers() {
    static const frontend::CoreLibrary table = [] {
        frontend::CoreLibrary t;
#define PASSED_ON(result, name, parameters, arguments) t.name = pass_on_##name;
        LIBRETRO_ENTRY_POINTS(PASSED_ON)
#undef PASSED_ON
        t.set_environment = set_environment;
        t.set_video_refresh = set_video_refresh;
        t.set_audio_sample_batch = set_audio_sample_batch;
        t.set_input_state = set_input_state;
        t.deinit = deinit;
        t.reset = reset;
        t.load_game = load_game;
        t.unload_game = unload_game;
        t.run = run;
        t.serialize = serialize;
        t.unserialize = unserialize;
        return t;
    }();
    return table;
}

}  // namespace

#define EXPORT(result, name, parameters, arguments) \
    RETRO_API result retro_##name parameters { return answers().name arguments; }
LIBRETRO_ENTRY_POINTS(EXPORT)
#undef EXPORT
