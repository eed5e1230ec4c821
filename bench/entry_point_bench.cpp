// Benchmarks through the real entry points of the shared library: a whole
// frame (retro_run) over the recorded bot match, and a savestate round trip.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/recorded_match.h"
#include "frontend/frontend.h"
#include "host/savestate_body.h"

namespace bench {
namespace {

// While timing, the frontend side does as little as a frontend can: input
// comes from the recorded table and the picture and sound are not copied.
const frontend::PadMask (*pads_now)[frontend::pad_count] = nullptr;

int16_t answer_input(unsigned port, unsigned device, unsigned index, unsigned id) {
    return frontend::pad_answer(*pads_now, port, device, index, id);
}

void take_frame(const void* data, unsigned, unsigned, size_t) { benchmark::DoNotOptimize(data); }

size_t take_audio(const int16_t* data, size_t frames) {
    benchmark::DoNotOptimize(data);
    return frames;
}

// The core, loaded and started once by the headless frontend, then given
// the lean callbacks above.
frontend::CoreLibrary& started_core() {
    static frontend::CoreLibrary& core = [] () -> frontend::CoreLibrary& {
        frontend::CoreLibrary& c = started_frontend(/*fresh=*/false).core;
        c.set_input_state(answer_input);
        c.set_video_refresh(take_frame);
        c.set_audio_sample_batch(take_audio);
        return c;
    }();
    return core;
}

bool core_holds(frontend::CoreLibrary& core, const larkspin::MatchState& expected) {
    std::vector<std::uint8_t> state(core.serialize_size());
    if (!core.serialize(state.data(), state.size()) || state.size() != host::savestate_header_size + sizeof expected) {
        return false;
    }
    const larkspin::MatchState held = host::match_in(state);
    return std::memcmp(&held, &expected, sizeof expected) == 0;
}

void retro_run_bot_match(benchmark::State& state) {
    const RecordedMatch& match = recorded_match();
    frontend::CoreLibrary& core = started_core();
    core.reset();  // the recording starts from a freshly loaded match
    std::size_t frame = 0;
    for (auto _ : state) {
        pads_now = &match.pads[frame % match.pads.size()].held;
        core.run();
        ++frame;
    }
    if (frame == match.pads.size() && !core_holds(core, match.states.back())) {
        state.SkipWithError("the replay left the recorded match");
    }
}
BENCHMARK(retro_run_bot_match)->Name("retro_run/bot_match")->Iterations(recorded_frames)->Unit(benchmark::kMicrosecond);

void serialize_unserialize(benchmark::State& state) {
    frontend::CoreLibrary& core = started_core();
    // A match in full swing: shots, gems and voices about.
    std::vector<std::uint8_t> buffer(core.serialize_size());
    const larkspin::MatchState& middle = recorded_match().states[recorded_frames / 2];
    if (!core.serialize(buffer.data(), buffer.size()) || buffer.size() != host::savestate_header_size + sizeof middle) {
        state.SkipWithError("no savestate");
        return;
    }
    buffer = host::with_match(buffer, middle);
    if (!core.unserialize(buffer.data(), buffer.size())) {
        state.SkipWithError("the core refused a recorded state");
        return;
    }
    for (auto _ : state) {
        const bool ok = core.serialize(buffer.data(), buffer.size()) && core.unserialize(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(serialize_unserialize)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace bench
