// The sound as a frontend hears it: the real core, loaded by the headless
// frontend, handed voices through a savestate.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fresh_core.h"
#include "frontend/retropad.h"
#include "formats/savestate_body.h"
#include "sim/match_state.h"
#include "sound/mixer.h"

namespace larkspin {
namespace {

// Effects in every stage: fresh, part-way through a note, on a later note.
VoiceBank sounding_voices() {
    VoiceBank bank{};
    start_effect(bank, Fire, 0);
    start_effect(bank, Hit, 3);
    start_effect(bank, Fanfare, -1);
    start_effect(bank, Pickup, 1);
    start_effect(bank, KnockDown, 2);
    bank.voices[4].sample = 5000;
    bank.voices[4].phase = 0x89ABCDEF;
    bank.voices[2].note = 2;
    bank.voices[2].sample = 6000;
    return bank;
}

class AudioBoundary : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(larkspin::testing::attach_fresh(frontend, error)) << error;
        ASSERT_TRUE(frontend::start(frontend));
    }
    void TearDown() override { frontend::detach(frontend); }

    frontend::Frontend frontend;
};

TEST_F(AudioBoundary, EachFrameHandsOverTheMixOfTheMatchVoices) {
    std::vector<std::uint8_t> state = frontend::save_state(frontend);
    ASSERT_EQ(state.size(), formats::savestate_header_size + sizeof(MatchState));
    MatchState match = formats::match_in(state);
    // A won round only counts down, so the step itself starts no effect.
    match.round_over = 1;
    match.winner = 0;
    match.next_round_timer = 300;
    match.sound = sounding_voices();
    state = formats::with_match(state, match);
    ASSERT_TRUE(frontend::load_state(frontend, state));

    VoiceBank expected_bank = match.sound;
    std::int16_t expected[frames_per_mix * 2];
    const frontend::PadMask idle[frontend::pad_count] = {};
    for (int frame = 0; frame < 60; ++frame) {  // every effect ends within 30 frames
        frontend::run_frame(frontend, idle);
        mix_audio(expected_bank, expected);
        ASSERT_EQ(frontend.audio, std::vector<std::int16_t>(std::begin(expected), std::end(expected)))
            << "frame " << frame;
        const VoiceBank played = formats::match_in(frontend::save_state(frontend)).sound;
        ASSERT_EQ(std::memcmp(&played, &expected_bank, sizeof played), 0) << "frame " << frame;
    }
    EXPECT_EQ(frontend.audio, std::vector<std::int16_t>(frames_per_mix * 2, 0));  // everything has ended
}

// The sound of 300 frames of play from a savestate, pads changing as they go.
std::vector<std::int16_t> record(frontend::Frontend& frontend, const std::vector<std::uint8_t>& start) {
    EXPECT_TRUE(frontend::load_state(frontend, start));
    std::vector<std::int16_t> audio;
    for (int frame = 0; frame < 300; ++frame) {
        const frontend::PadMask walk = frontend::retropad::buttons[frame / 40 % 4];  // up, down, left, right
        const frontend::PadMask fire = frame % 7 == 0 ? frontend::retropad::a : 0;
        const frontend::PadMask pads[frontend::pad_count] = {static_cast<frontend::PadMask>(walk | fire), walk, fire, 0};
        frontend::run_frame(frontend, pads);
        audio.insert(audio.end(), frontend.audio.begin(), frontend.audio.end());
    }
    return audio;
}

TEST_F(AudioBoundary, SameMatchGivesTheSameAudioBytesTwice) {
    std::vector<std::uint8_t> state = frontend::save_state(frontend);
    MatchState match = formats::match_in(state);
    match.sound = sounding_voices();
    state = formats::with_match(state, match);

    const std::vector<std::int16_t> first = record(frontend, state);
    const std::vector<std::int16_t> second = record(frontend, state);
    ASSERT_EQ(first.size(), 300u * frames_per_mix * 2);
    EXPECT_NE(first, std::vector<std::int16_t>(first.size(), 0));
    EXPECT_TRUE(first == second);
}

}  // namespace
}  // namespace larkspin
