// The core allocates nothing, ever. This program replaces the C library's
// allocation functions and operator new and delete with counting ones, then
// drives the real shared library through the headless frontend: start-up, a
// load, thousands of frames with bots on all four pads, savestates written
// every frame and loaded back, a refused one, resets and the shutdown. Only
// calls made while the core runs its own code count: inside an entry point,
// but not inside the frontend callbacks it makes (those are this program's).
// Both are told apart by wrapping every entry point and every callback.
//
// Built without the sanitizers, which replace the same functions.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fresh_core.h"
#include "play/match.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

int core_depth = 0;      // entry points running
int callback_depth = 0;  // frontend callbacks running inside them
long core_calls = 0;     // allocation calls the core made
long all_calls = 0;      // allocation calls anyone made

void note_call() {
    ++all_calls;
    if (core_depth > 0 && callback_depth == 0) ++core_calls;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    note_call();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    note_call();
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
    note_call();
    return __libc_realloc(block, size);
}
void free(void* block) {
    note_call();
    __libc_free(block);
}
void* memalign(std::size_t alignment, std::size_t size) {
    note_call();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    note_call();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    note_call();
    void* got = __libc_memalign(alignment, size);
    if (got == nullptr) return ENOMEM;
    *block = got;
    return 0;
}
void* valloc(std::size_t size) {
    note_call();
    return __libc_memalign(4096, size);
}

}  // extern "C"

// operator new and delete end up in the counting malloc and free above.
void* operator new(std::size_t size) {
    if (void* block = std::malloc(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* block = memalign(static_cast<std::size_t>(alignment), size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }

namespace larkspin {
namespace {

struct InCore {
    InCore() { ++core_depth; }
    ~InCore() { --core_depth; }
};

struct InFrontend {
    InFrontend() { ++callback_depth; }
    ~InFrontend() { --callback_depth; }
};

// The core as loaded, behind the wrappers below.
frontend::CoreLibrary real;

// An entry point that counts as the core's own code while it runs.
template <auto Entry>
struct Counted;
template <typename R, typename... Args, R (*frontend::CoreLibrary::*Entry)(Args...)>
struct Counted<Entry> {
    static R call(Args... args) {
        InCore in_core;
        return (real.*Entry)(args...);
    }
};

// The frontend's callbacks, kept out of the count while they run.
retro_environment_t environment;
retro_video_refresh_t video;
retro_audio_sample_t audio_sample;
retro_audio_sample_batch_t audio_batch;
retro_input_poll_t input_poll;
retro_input_state_t input_state;
retro_log_printf_t log_printf;
unsigned frames_seen = 0;
int log_lines = 0;

void on_log(retro_log_level level, const char* format, ...) {
    InFrontend in_frontend;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ++log_lines;
    log_printf(level, "%s", text);
}
bool on_environment(unsigned cmd, void* data) {
    InFrontend in_frontend;
    const bool answer = environment(cmd, data);
    if (cmd == RETRO_ENVIRONMENT_GET_LOG_INTERFACE && answer) {
        log_printf = static_cast<retro_log_callback*>(data)->log;
        static_cast<retro_log_callback*>(data)->log = on_log;
    }
    return answer;
}
void on_video(const void* data, unsigned width, unsigned height, size_t pitch) {
    InFrontend in_frontend;
    frames_seen += data != nullptr;
    video(data, width, height, pitch);
}
void on_audio_sample(int16_t left, int16_t right) {
    InFrontend in_frontend;
    audio_sample(left, right);
}
size_t on_audio_batch(const int16_t* data, size_t frames) {
    InFrontend in_frontend;
    return audio_batch(data, frames);
}
void on_input_poll() {
    InFrontend in_frontend;
    input_poll();
}
int16_t on_input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
    InFrontend in_frontend;
    return input_state(port, device, index, id);
}

// The setters keep the frontend's callback and hand the core the wrapper.
void set_environment(retro_environment_t cb) { environment = cb; InCore in_core; real.set_environment(on_environment); }
void set_video_refresh(retro_video_refresh_t cb) { video = cb; InCore in_core; real.set_video_refresh(on_video); }
void set_audio_sample(retro_audio_sample_t cb) { audio_sample = cb; InCore in_core; real.set_audio_sample(on_audio_sample); }
void set_audio_sample_batch(retro_audio_sample_batch_t cb) {
    audio_batch = cb;
    InCore in_core;
    real.set_audio_sample_batch(on_audio_batch);
}
void set_input_poll(retro_input_poll_t cb) { input_poll = cb; InCore in_core; real.set_input_poll(on_input_poll); }
void set_input_state(retro_input_state_t cb) { input_state = cb; InCore in_core; real.set_input_state(on_input_state); }

// The core with every entry point counted, and the frontend's callbacks
// wrapped on their way in.
frontend::CoreLibrary counted(const frontend::CoreLibrary& core) {
    using C = frontend::CoreLibrary;
    real = core;
    C c = core;  // the handle too, so that detaching closes the library
#define COUNTED(result, name, parameters, arguments) c.name = Counted<&C::name>::call;
    LIBRETRO_ENTRY_POINTS(COUNTED)
#undef COUNTED
    c.set_environment = set_environment;
    c.set_video_refresh = set_video_refresh;
    c.set_audio_sample = set_audio_sample;
    c.set_audio_sample_batch = set_audio_sample_batch;
    c.set_input_poll = set_input_poll;
    c.set_input_state = set_input_state;
    return c;
}

class CoreAllocations : public ::testing::Test {
protected:
    frontend::Frontend frontend;

    void SetUp() override {
        frontend::CoreLibrary core;
        std::string error;
        ASSERT_TRUE(frontend::open_fresh_core(testing::core_path(), core, error)) << error;
        frontend.log = nullptr;
        frontend::attach(frontend, counted(core));
        core_calls = 0;
    }
    void TearDown() override { frontend::detach(frontend); }
};

TEST_F(CoreAllocations, TheCounterSeesAllocationsMadeInsideALibrary) {
    // strdup allocates inside the C library, through the same malloc a
    // shared library's calls reach. (Called through a pointer the compiler
    // cannot see through, so that it cannot drop the copy.)
    char* (*volatile duplicate)(const char*) = strdup;
    char* copy = [&] {
        InCore in_core;
        return duplicate("larkspin");
    }();
    EXPECT_GE(core_calls, 1);
    std::free(copy);
}

TEST_F(CoreAllocations, NoneFromStartUpThroughThousandsOfFramesToShutdown) {
    frontend::CoreLibrary& core = frontend.core;
    ASSERT_TRUE(frontend::start(frontend));
    retro_system_info info;
    core.get_system_info(&info);
    retro_system_av_info av;
    core.get_system_av_info(&av);
    for (unsigned port = 0; port < frontend::pad_count; ++port) core.set_controller_port_device(port, RETRO_DEVICE_JOYPAD);

    play::Players bots = play::all_bots();
    std::vector<std::uint8_t> kept = frontend::save_state(frontend);
    int rounds_won = 0;
    const long frames = 4000;
    const long played = play::play_match(frontend, bots, frames, [&](const play::PlayedFrame& f) {
        rounds_won += f.after.round_over && !f.before.round_over;
        if (f.number % 500 == 250) {  // back to an earlier moment, then on from here
            EXPECT_TRUE(frontend::load_state(frontend, kept));
            EXPECT_TRUE(frontend::load_state(frontend, *f.state));
            kept = *f.state;
        }
        return true;
    });
    ASSERT_EQ(played, frames);
    ASSERT_GE(rounds_won, 1);  // a new arena was built on the way

    std::vector<std::uint8_t> foreign = frontend::save_state(frontend);
    foreign[0] ^= 0xFF;  // not our magic: refused with a logged warning
    EXPECT_FALSE(frontend::load_state(frontend, foreign));
    EXPECT_EQ(log_lines, 1);
    core.reset();
    const frontend::PadMask idle[frontend::pad_count] = {};
    frontend::run_frame(frontend, idle);
    core.unload_game();
    core.deinit();

    EXPECT_EQ(frames_seen, unsigned{frames + 1});
    EXPECT_EQ(core_calls, 0) << "the core called an allocation function " << core_calls << " times";
}

// The headless frontend sizes its buffers at start: from then on, running
// frames with every button pattern, a bot on one seat, and the match saved
// and now and then loaded through the caller's buffer (as the web player
// plays) allocates nothing on either side.
TEST_F(CoreAllocations, NoneFromTheFrontendWhileFramesRun) {
    ASSERT_TRUE(frontend::start(frontend));
    std::vector<std::uint8_t> state(frontend.core.serialize_size());
    play::Players players;
    players.bot[2] = true;
    const long before = all_calls;
    for (unsigned frame = 0; frame < 600; ++frame) {
        const auto held = static_cast<frontend::PadMask>(frame * 0x9E37u);
        const frontend::PadMask page[frontend::pad_count] = {held, static_cast<frontend::PadMask>(~held), 0, 0xFFFF};
        std::copy(std::begin(page), std::end(page), players.held);
        ASSERT_TRUE(frontend::save_state(frontend, std::span<std::uint8_t>(state)));
        if (frame % 100 == 99) {
            ASSERT_TRUE(frontend::load_state(frontend, state));
        }
        frontend::PadMask pads[frontend::pad_count];
        play::choose_pads(players, frame, formats::match_in(state), pads);
        frontend::run_frame(frontend, pads);
    }
    const long calls = all_calls - before;
    EXPECT_FALSE(frontend::save_state(frontend, std::span<std::uint8_t>(state).first(state.size() - 1)))
        << "a buffer not the savestate's size is refused";
    EXPECT_EQ(frontend.video.size(), static_cast<std::size_t>(frontend.video_width) * frontend.video_height);
    EXPECT_FALSE(frontend.audio.empty());
    EXPECT_EQ(calls, 0) << "running frames called an allocation function " << calls << " times";
}

}  // namespace
}  // namespace larkspin
