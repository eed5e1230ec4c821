// Benchmarks through the real entry points of the shared library, driven by
// the headless frontend: a whole frame (retro_run) over the recorded bot
// match, and a savestate round trip.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/recorded_match.h"
#include "frontend/frontend.h"
#include "formats/savestate_body.h"

namespace bench {
namespace {

// The headless frontend, loaded and started once, with nothing copied out of
// the frames while timing: it only answers the pads from the recorded table.
frontend::Frontend& lean_frontend() {
    static frontend::Frontend& f = [] () -> frontend::Frontend& {
        frontend::Frontend& started = started_frontend(/*fresh=*/false);
        started.keep_picture = false;
        started.keep_sound = false;
        return started;
    }();
    return f;
}

bool core_holds(frontend::CoreLibrary& core, const larkspin::MatchState& expected) {
    std::vector<std::uint8_t> state(core.serialize_size());
    if (!core.serialize(state.data(), state.size()) || state.size() != formats::savestate_header_size + sizeof expected) {
        return false;
    }
    const larkspin::MatchState held = formats::match_in(state);
    return std::memcmp(&held, &expected, sizeof expected) == 0;
}

void retro_run_bot_match(benchmark::State& state) {
    const RecordedMatch& match = recorded_match();
    frontend::Frontend& f = lean_frontend();
    frontend::CoreLibrary& core = f.core;
    core.reset();  // the recording starts from a freshly loaded match
    std::size_t frame = 0;
    for (auto _ : state) {
        frontend::run_frame(f, match.pads[frame % match.pads.size()].held);
        ++frame;
    }
    if (frame == match.pads.size() && !core_holds(core, match.states.back())) {
        state.SkipWithError("the replay left the recorded match");
    }
}
BENCHMARK(retro_run_bot_match)->Name("retro_run/bot_match")->Iterations(recorded_frames)->Unit(benchmark::kMicrosecond);

void serialize_unserialize(benchmark::State& state) {
    frontend::CoreLibrary& core = lean_frontend().core;
    // A match in full swing: shots, gems and voices about.
    std::vector<std::uint8_t> buffer(core.serialize_size());
    const larkspin::MatchState& middle = recorded_match().states[recorded_frames / 2];
    if (!core.serialize(buffer.data(), buffer.size()) || buffer.size() != formats::savestate_header_size + sizeof middle) {
        state.SkipWithError("no savestate");
        return;
    }
    buffer = formats::with_match(buffer, middle);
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
