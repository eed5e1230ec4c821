// A long bot match through the real library, fingerprinted frame by frame and
// compared with fingerprints recorded from the straightforward first version
// of the renderer and mixer: making a frame faster must not change one byte
// of the state, the picture or the sound.
//
// The bots (host/bot.h) steer by the state, so their code is part of the
// recording too: a change to them changes these numbers as well.
#include <gtest/gtest.h>

#include <cstring>

#include "boundary.h"
#include "host/bot.h"
#include "host/hash.h"
#include "host/savestate_body.h"

namespace larkspin {
namespace {

constexpr int golden_frames = 6000;

// One running fingerprint per stream, so a mismatch says which part changed.
struct Streams {
    std::uint64_t state = 0, video = 0, audio = 0;
};

void fold(std::uint64_t& running, std::uint64_t frame_hash) {
    running = host::fingerprint(&frame_hash, sizeof frame_hash) ^ (running * 0x9E3779B97F4A7C15ull);
}

class GoldenMatch : public testing::FreshCore {};

TEST_F(GoldenMatch, LongBotMatchGivesTheRecordedStateVideoAndAudio) {
    attach();
    ASSERT_TRUE(host::start(frontend));

    Streams streams;
    host::BotMemory memory[host::pad_count];
    MatchState before{};
    int rounds_won = 0, knock_downs = 0, loud_frames = 0;
    for (int i = 0; i < golden_frames; ++i) {
        host::PadMask pads[host::pad_count];
        for (int p = 0; p < host::pad_count; ++p) pads[p] = host::bot_pad(before, p, memory[p]);
        host::run_frame(frontend, pads);

        const std::vector<std::uint8_t> state = host::save_state(frontend);
        ASSERT_EQ(state.size(), 12 + sizeof(MatchState));
        fold(streams.state, host::fingerprint(state.data(), state.size()));
        fold(streams.video, host::fingerprint(frontend.video.data(), frontend.video.size() * 4));
        fold(streams.audio, host::fingerprint(frontend.audio.data(), frontend.audio.size() * 2));

        const MatchState now = host::match_in(state);
        rounds_won += now.round_over && !before.round_over;
        for (int p = 0; p < player_count; ++p) {
            knock_downs += now.robots[p].down_timer > 0 && before.robots[p].down_timer == 0;
        }
        bool loud = false;
        for (std::int16_t sample : frontend.audio) loud = loud || sample != 0;
        loud_frames += loud;
        before = now;
    }

    // What the match went through, so that a changed hash comes with a hint.
    EXPECT_EQ(before.frame, std::uint32_t{golden_frames});
    EXPECT_GE(rounds_won, 2);
    EXPECT_GE(knock_downs, 10);
    EXPECT_GT(loud_frames, golden_frames / 4);
    EXPECT_EQ(frontend.video.size(), std::size_t{480 * 320});
    EXPECT_EQ(frontend.audio.size(), std::size_t{800 * 2});

    EXPECT_EQ(streams.state, 0x29fd4a0e9d0f29b5ull) << std::hex << streams.state;
    EXPECT_EQ(streams.video, 0x5bfc415c866db838ull) << std::hex << streams.video;
    EXPECT_EQ(streams.audio, 0xc57d3674352557afull) << std::hex << streams.audio;
}

}  // namespace
}  // namespace larkspin
