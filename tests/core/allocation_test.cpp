// The core allocates nothing, ever. This program replaces the C library's
// allocation functions and operator new and delete with counting ones, then
// drives the real shared library through its entry points: start-up, a load,
// thousands of frames with bots on all four pads, savestates written every
// frame and loaded back, a refused one, resets and the shutdown. Only calls
// made while the core runs its own code count: inside an entry point, but
// not inside the frontend callbacks it makes (those are this program's).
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

#include "host/bot.h"
#include "host/core_library.h"
#include "host/savestate_body.h"
#include "sim/match_state.h"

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

void note_call() {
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

// Counts what the core allocates while `call` runs.
template <typename Call>
auto in_core(Call call) {
    struct Depth {
        Depth() { ++core_depth; }
        ~Depth() { --core_depth; }
    } depth;
    return call();
}

// The frontend side: every callback leaves the count alone while it runs.
struct Pause {
    Pause() { ++callback_depth; }
    ~Pause() { --callback_depth; }
};

host::PadMask pads[host::pad_count];
std::vector<std::string> log_lines;

void on_log(retro_log_level, const char* format, ...) {
    Pause pause;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_lines.emplace_back(text);
}

bool on_environment(unsigned command, void* data) {
    Pause pause;
    switch (command) {
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            return *static_cast<const retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            static_cast<retro_log_callback*>(data)->log = on_log;
            return true;
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
            return true;
        default:
            return false;
    }
}

unsigned frames_seen = 0;
void on_video(const void* data, unsigned, unsigned, size_t) {
    Pause pause;
    frames_seen += data != nullptr;
}
void on_audio_sample(int16_t, int16_t) { Pause pause; }
size_t on_audio_batch(const int16_t*, size_t frames) {
    Pause pause;
    return frames;
}
void on_input_poll() { Pause pause; }
int16_t on_input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
    Pause pause;
    if (port >= host::pad_count || device != RETRO_DEVICE_JOYPAD || index != 0 || id > 15) return 0;
    return (pads[port] >> id) & 1;
}

class CoreAllocations : public ::testing::Test {
protected:
    host::CoreLibrary core;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host::open_fresh_core(host::default_core_path(), core, error)) << error;
        core_calls = 0;
    }
    void TearDown() override { host::close_core(core); }

    std::vector<std::uint8_t> save() {
        std::vector<std::uint8_t> state(in_core([&] { return core.serialize_size(); }));
        EXPECT_TRUE(in_core([&] { return core.serialize(state.data(), state.size()); }));
        return state;
    }
};

TEST_F(CoreAllocations, TheCounterSeesAllocationsMadeInsideALibrary) {
    // strdup allocates inside the C library, through the same malloc a
    // shared library's calls reach. (Called through a pointer the compiler
    // cannot see through, so that it cannot drop the copy.)
    char* (*volatile duplicate)(const char*) = strdup;
    char* copy = in_core([&] { return duplicate("larkspin"); });
    EXPECT_GE(core_calls, 1);
    std::free(copy);
}

TEST_F(CoreAllocations, NoneFromStartUpThroughThousandsOfFramesToShutdown) {
    in_core([&] {
        core.set_environment(on_environment);
        core.set_video_refresh(on_video);
        core.set_audio_sample(on_audio_sample);
        core.set_audio_sample_batch(on_audio_batch);
        core.set_input_poll(on_input_poll);
        core.set_input_state(on_input_state);
        core.init();
        retro_system_info info;
        core.get_system_info(&info);
        retro_system_av_info av;
        core.get_system_av_info(&av);
        for (unsigned port = 0; port < host::pad_count; ++port) core.set_controller_port_device(port, RETRO_DEVICE_JOYPAD);
    });
    ASSERT_TRUE(in_core([&] { return core.load_game(nullptr); }));

    host::BotMemory memory[host::pad_count];
    std::vector<std::uint8_t> kept = save();
    std::vector<std::uint8_t> state = kept;
    MatchState match;
    int rounds_won = 0;
    const int frames = 4000;
    for (int frame = 0; frame < frames; ++frame) {
        match = host::match_in(state);
        for (int p = 0; p < host::pad_count; ++p) pads[p] = host::bot_pad(match, p, memory[p]);
        in_core([&] { core.run(); });
        state = save();
        rounds_won += state[12 + offsetof(MatchState, round_over)] != 0 && match.round_over == 0;
        if (frame % 500 == 250) {  // back to an earlier moment, then on from here
            ASSERT_TRUE(in_core([&] { return core.unserialize(kept.data(), kept.size()); }));
            ASSERT_TRUE(in_core([&] { return core.unserialize(state.data(), state.size()); }));
            kept = state;
        }
    }
    ASSERT_GE(rounds_won, 1);  // a new arena was built on the way

    std::vector<std::uint8_t> foreign = state;
    foreign[0] ^= 0xFF;  // not our magic: refused with a logged warning
    EXPECT_FALSE(in_core([&] { return core.unserialize(foreign.data(), foreign.size()); }));
    EXPECT_FALSE(log_lines.empty());
    in_core([&] {
        core.reset();
        core.run();
        core.unload_game();
        core.deinit();
    });

    EXPECT_EQ(frames_seen, unsigned{frames + 1});
    EXPECT_EQ(core_calls, 0) << "the core called an allocation function " << core_calls << " times";
}

}  // namespace
}  // namespace larkspin
