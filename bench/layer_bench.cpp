// Benchmarks of the game's layers on their own, linked in directly: the
// views, the match step, a new round's arena, the mixer; and the baseline
// every frame is measured against, one plain copy of a framebuffer.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/recorded_match.h"
#include "gfx/picture_sheet.h"
#include "gfx/views.h"
#include "sim/round.h"
#include "sim/step.h"
#include "sound/mixer.h"

namespace bench {
namespace {

using larkspin::MatchState;
using larkspin::screen_height;
using larkspin::screen_width;

std::uint32_t framebuffer[screen_width * screen_height];

const larkspin::PictureSheet& sheet() {
    static larkspin::PictureSheet built;
    static const bool ok = larkspin::build_pictures(built);
    (void)ok;
    return built;
}

void framebuffer_copy(benchmark::State& state) {
    static std::uint32_t source[screen_width * screen_height];
    for (int i = 0; i < screen_width * screen_height; ++i) source[i] = 0xFF000000u | static_cast<std::uint32_t>(i);
    for (auto _ : state) {
        std::memcpy(framebuffer, source, sizeof framebuffer);
        benchmark::DoNotOptimize(framebuffer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(framebuffer_copy)->Unit(benchmark::kMicrosecond);

void render_views_bot_match(benchmark::State& state) {
    const RecordedMatch& match = recorded_match();
    const larkspin::PictureSheet& pictures = sheet();
    std::size_t frame = 0;
    for (auto _ : state) {
        larkspin::render_views(match.states[1 + frame % recorded_frames], pictures, framebuffer);
        benchmark::DoNotOptimize(framebuffer);
        benchmark::ClobberMemory();
        ++frame;
    }
}
BENCHMARK(render_views_bot_match)->Name("render_views/bot_match")->Iterations(recorded_frames)->Unit(benchmark::kMicrosecond);

void step_match_bot_match(benchmark::State& state) {
    const RecordedMatch& match = recorded_match();
    const std::vector<FrameInputs>& inputs = match.inputs;
    MatchState playing = match.states.front();
    std::size_t frame = 0;
    for (auto _ : state) {
        larkspin::step_match(playing, inputs[frame % inputs.size()].players);
        benchmark::DoNotOptimize(playing);
        ++frame;
    }
    // The voices differ (nothing mixes them here); everything before them must not.
    if (frame == inputs.size() && std::memcmp(&playing, &match.states.back(), offsetof(MatchState, sound)) != 0) {
        state.SkipWithError("the replay left the recorded match");
    }
}
BENCHMARK(step_match_bot_match)->Name("step_match/bot_match")->Iterations(recorded_frames)->Unit(benchmark::kMicrosecond);

void start_round_bench(benchmark::State& state) {
    MatchState match = recorded_match().states.front();
    for (auto _ : state) {
        larkspin::start_round(match);  // the generator moves on: a new arena every time
        benchmark::DoNotOptimize(match);
    }
}
BENCHMARK(start_round_bench)->Name("start_round")->Unit(benchmark::kMicrosecond);

void mix_audio_voices(benchmark::State& state) {
    larkspin::VoiceBank busy{};
    // One of each effect and a second Hit, spread over the players: all six
    // sound through the whole batch (the shortest note lasts 2160 samples).
    const larkspin::EffectId effects[larkspin::voice_count] = {larkspin::Fire,      larkspin::Pickup,
                                                                larkspin::Hit,       larkspin::KnockDown,
                                                                larkspin::Fanfare,   larkspin::Hit};
    for (int v = 0; v < state.range(0); ++v) larkspin::start_effect(busy, effects[v], v == 4 ? -1 : v % 4);
    static std::int16_t out[larkspin::frames_per_mix * 2];
    for (auto _ : state) {
        larkspin::VoiceBank bank = busy;
        larkspin::mix_audio(bank, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(mix_audio_voices)->Name("mix_audio")->ArgName("voices")->Arg(0)->Arg(6)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bench
