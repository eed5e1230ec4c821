// The synthesiser through start_effect and mix_audio: sample values, fades,
// the end of an effect, voice allocation, the clamp and the guard against
// voices that name no note.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/fnv1a.h"

#include "sound/mixer.h"

namespace larkspin {
namespace {

struct Frame {
    int left;
    int right;
};

// Mixes whole calls until at least count frames are out; returns them all.
std::vector<Frame> play(VoiceBank& bank, int count) {
    std::vector<Frame> frames;
    std::int16_t out[frames_per_mix * 2];
    while (static_cast<int>(frames.size()) < count) {
        mix_audio(bank, out);
        for (int i = 0; i < frames_per_mix; ++i) frames.push_back({out[i * 2], out[i * 2 + 1]});
    }
    return frames;
}

std::vector<Frame> play_effect(EffectId effect, int player, int count) {
    VoiceBank bank{};
    start_effect(bank, effect, player);
    return play(bank, count);
}

bool same_voice(const Voice& a, const Voice& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Mixer, NoActiveVoiceIsSilenceAndLeavesIdleVoicesAlone) {
    VoiceBank bank{};
    for (Voice& v : bank.voices) v = {0, 200, 9, 0, -5, 77, 3, 30};  // idle slots keep stale values
    const VoiceBank before = bank;
    for (const Frame& f : play(bank, frames_per_mix)) {
        ASSERT_EQ(f.left, 0);
        ASSERT_EQ(f.right, 0);
    }
    EXPECT_EQ(std::memcmp(&bank, &before, sizeof bank), 0);
}

// Single frames of one effect started alone on a fresh bank. Where the fade
// has begun only the size is checked: the sign there is the oscillator's.
struct FrameCase {
    EffectId effect;
    int player;
    int frame;
    int left, right;
    bool size_only;
};

TEST(Mixer, FramesOfOneEffect) {
    const FrameCase cases[] = {
        // A square cycle starts with its negative half: 1400 Hz flips after 17 samples.
        {Fire, 0, 0, -2700, -900, false},
        {Fire, 0, 16, -2700, -900, false},
        {Fire, 0, 17, 2700, 900, false},
        // Noise sounds + until the phase first wraps, in the 19th sample at 2600 Hz.
        {Hit, 3, 0, 1300, 3900, false},
        {Hit, 3, 17, 1300, 3900, false},
        {Hit, 3, 18, -1300, -3900, false},
        // Centred: 523 Hz flips after 45 samples.
        {Fanfare, -1, 44, -2400, -2400, false},
        {Fanfare, -1, 45, 2400, 2400, false},
        // Pans -1 and +1: gains 5/4 and 3/4, truncated.
        {Pickup, 1, 0, -2750, -1650, false},
        {KnockDown, 2, 0, -1800, -3000, false},
        // Fire: 720-sample fade; its first faded sample keeps 719/720.
        {Fire, 0, 2160, 2700, 900, true},
        {Fire, 0, 2161, 2695, 898, true},
        {Fire, 0, 2879, 3, 1, true},
        // Pickup: note 0 (2160 samples) ends at full amplitude; note 1 fades over 1080.
        {Pickup, 0, 2159, 3300, 1100, true},
        {Pickup, 0, 5400, 3300, 1100, true},
        {Pickup, 0, 5401, 3295, 1098, true},
        {Pickup, 0, 6479, 3, 1, true},
        // Hit: 1560-sample fade.
        {Hit, 3, 4681, 1299, 3897, true},
        {Hit, 3, 6239, 0, 1, true},
    };
    for (const FrameCase& c : cases) {
        const Frame f = play_effect(c.effect, c.player, c.frame + 1)[c.frame];
        const Frame got = c.size_only ? Frame{std::abs(f.left), std::abs(f.right)} : f;
        EXPECT_EQ(got.left, c.left) << "effect " << int(c.effect) << " frame " << c.frame;
        EXPECT_EQ(got.right, c.right) << "effect " << int(c.effect) << " frame " << c.frame;
    }
}

// Until its fade an effect sounds only +(left, right) and -(left, right).
struct EnvelopeCase {
    EffectId effect;
    int player;
    int fade_start;  // first frame below full amplitude
    int left, right;
};

TEST(Mixer, FullAmplitudeUntilTheFade) {
    const EnvelopeCase cases[] = {
        {Fire, 0, 2161, 2700, 900},
        {Pickup, 0, 5401, 3300, 1100},
        {Hit, 3, 4681, 1300, 3900},
        {KnockDown, 2, 13681, 1800, 3000},
        {Fanfare, -1, 35281, 2400, 2400},
    };
    for (const EnvelopeCase& c : cases) {
        const std::vector<Frame> frames = play_effect(c.effect, c.player, c.fade_start + 1);
        int positive = 0;
        for (int i = 0; i < c.fade_start; ++i) {
            const Frame f = frames[i];
            const bool plus = f.left == c.left && f.right == c.right;
            ASSERT_TRUE(plus || (f.left == -c.left && f.right == -c.right))
                << "effect " << int(c.effect) << " frame " << i << ": " << f.left << ", " << f.right;
            positive += plus;
        }
        EXPECT_GT(positive, 0) << "effect " << int(c.effect);
        EXPECT_LT(positive, c.fade_start) << "effect " << int(c.effect);
        EXPECT_LT(std::abs(frames[c.fade_start].left), c.left) << "effect " << int(c.effect);
    }
}

TEST(Mixer, CentredEffectHasIdenticalChannels) {
    const std::vector<Frame> frames = play_effect(Fanfare, -1, 40320);
    for (int i = 0; i < 40320; ++i) ASSERT_EQ(frames[i].left, frames[i].right) << "frame " << i;
}

// An effect lasts exactly the sum of its notes, then the voice is idle with
// note one past its last.
struct LengthCase {
    EffectId effect;
    int samples;
    int note_after;
};

TEST(Mixer, EffectEndsAfterItsLastSample) {
    const LengthCase cases[] = {
        {Fire, 2880, 1}, {Pickup, 6480, 2}, {Hit, 6240, 1}, {KnockDown, 18240, 1}, {Fanfare, 40320, 4},
    };
    for (const LengthCase& c : cases) {
        VoiceBank bank{};
        start_effect(bank, c.effect, 1);
        std::vector<Frame> frames;
        while (static_cast<int>(frames.size()) + frames_per_mix < c.samples) {
            const std::vector<Frame> more = play(bank, frames_per_mix);
            frames.insert(frames.end(), more.begin(), more.end());
            ASSERT_EQ(bank.voices[0].active, 1) << "effect " << int(c.effect) << " after " << frames.size();
        }
        const std::vector<Frame> tail = play(bank, frames_per_mix);
        frames.insert(frames.end(), tail.begin(), tail.end());
        EXPECT_EQ(bank.voices[0].active, 0) << "effect " << int(c.effect);
        EXPECT_EQ(bank.voices[0].note, c.note_after) << "effect " << int(c.effect);
        EXPECT_EQ(bank.voices[0].sample, 0) << "effect " << int(c.effect);
        for (std::size_t i = c.samples; i < frames.size(); ++i) {
            ASSERT_EQ(frames[i].left, 0) << "effect " << int(c.effect) << " frame " << i;
            ASSERT_EQ(frames[i].right, 0) << "effect " << int(c.effect) << " frame " << i;
        }
    }
}

TEST(Mixer, VoiceOnItsLastSamplePlaysItThenEnds) {
    VoiceBank bank{};
    start_effect(bank, Fire, 0);
    bank.voices[0].sample = 2879;
    const std::vector<Frame> frames = play(bank, 1);
    EXPECT_EQ(std::abs(frames[0].left), 3);
    EXPECT_EQ(std::abs(frames[0].right), 1);
    EXPECT_EQ(frames[1].left, 0);
    EXPECT_EQ(bank.voices[0].active, 0);
    EXPECT_EQ(bank.voices[0].note, 1);
}

// Whole effects against sound recorded from a separate model of the same
// integer arithmetic. The count of sign changes shows the glide: Fire's 60 ms
// from 1400 Hz down towards 500 Hz holds about 57 cycles, not the 84 of a
// steady 1400 Hz.
TEST(Mixer, WholeEffectsMatchTheirRecording) {
    const struct {
        EffectId effect;
        int player;
        int samples;
        int sign_changes;  // of the left channel, while the effect sounds
        std::uint64_t hash;  // FNV-1a of the whole calls' output, little-endian
    } cases[] = {
        {Fire, 0, 2880, 114, 0x01cb7abe1fc1fe3eull},
        {Pickup, 1, 6480, 326, 0x5d75453825046d56ull},
        {Hit, 3, 6240, 67, 0x115d1b832f29573cull},
        {KnockDown, 2, 18240, 308, 0x9ce8fc60b6283a48ull},
        {Fanfare, -1, 40320, 1430, 0x9c4d6d42836fd00dull},
    };
    for (const auto& c : cases) {
        const std::vector<Frame> frames = play_effect(c.effect, c.player, c.samples);
        int changes = 0;
        for (int i = 1; i < c.samples; ++i) changes += (frames[i].left > 0) != (frames[i - 1].left > 0);
        EXPECT_EQ(changes, c.sign_changes) << "effect " << int(c.effect);
        std::vector<std::int16_t> bytes;
        for (const Frame& f : frames) {
            bytes.push_back(static_cast<std::int16_t>(f.left));
            bytes.push_back(static_cast<std::int16_t>(f.right));
        }
        EXPECT_EQ(reference::fnv1a(bytes.data(), bytes.size() * sizeof(std::int16_t)), c.hash) << "effect " << int(c.effect);
    }
}

// start_effect ------------------------------------------------------------

TEST(StartEffect, SetsUpTheVoiceWithThePlayersPan) {
    const struct {
        int player;
        int pan;
    } cases[] = {{0, -2}, {1, -1}, {2, 1}, {3, 2}, {-1, 0}};
    for (const auto& c : cases) {
        VoiceBank bank{};
        bank.voices[0] = {0, 3, 2, 0, 999, 0xDEADBEEF, 0x1234, 7};  // stale values of a finished effect
        start_effect(bank, Hit, c.player);
        const Voice& v = bank.voices[0];
        EXPECT_EQ(v.active, 1);
        EXPECT_EQ(v.effect, Hit);
        EXPECT_EQ(v.note, 0);
        EXPECT_EQ(v.sample, 0);
        EXPECT_EQ(v.phase, 0u);
        EXPECT_EQ(v.noise, 1);
        EXPECT_EQ(v.pan, c.pan) << "player " << c.player;
        EXPECT_EQ(bank.voice_cursor, 1u);
    }
}

// Six busy voices part-way through different effects.
VoiceBank six_busy_voices() {
    VoiceBank bank{};
    const EffectId effects[voice_count] = {KnockDown, Fanfare, KnockDown, Fanfare, Hit, Fanfare};
    for (int i = 0; i < voice_count; ++i) {
        start_effect(bank, effects[i], i % 4);
        play(bank, 1);  // each one a call further on than the next
    }
    return bank;
}

TEST(StartEffect, SeventhEffectTakesOverTheVoiceAtTheCursor) {
    const struct {
        std::uint32_t cursor;
        int voice;
    } cases[] = {{6, 0}, {11, 5}, {0xFFFFFFFFu, 3}};
    for (const auto& c : cases) {
        VoiceBank bank = six_busy_voices();
        for (const Voice& v : bank.voices) ASSERT_EQ(v.active, 1);
        bank.voice_cursor = c.cursor;
        const VoiceBank before = bank;
        start_effect(bank, Pickup, 2);
        EXPECT_EQ(bank.voice_cursor, c.cursor + 1);
        for (int i = 0; i < voice_count; ++i) {
            if (i == c.voice) {
                EXPECT_EQ(bank.voices[i].effect, Pickup) << "cursor " << c.cursor;
                EXPECT_EQ(bank.voices[i].sample, 0) << "cursor " << c.cursor;
            } else {
                EXPECT_TRUE(same_voice(bank.voices[i], before.voices[i])) << "cursor " << c.cursor << " voice " << i;
            }
        }
    }
}

TEST(StartEffect, LowestIdleVoiceComesFirstWhileTheCursorAdvances) {
    VoiceBank bank = six_busy_voices();
    bank.voices[4].active = 0;
    bank.voices[1].active = 0;
    bank.voice_cursor = 9;  // would pick voice 3 if all were busy
    const VoiceBank before = bank;
    start_effect(bank, Fire, 0);
    EXPECT_EQ(bank.voice_cursor, 10u);
    EXPECT_EQ(bank.voices[1].active, 1);
    EXPECT_EQ(bank.voices[1].effect, Fire);
    for (int i : {0, 2, 3, 4, 5}) EXPECT_TRUE(same_voice(bank.voices[i], before.voices[i])) << "voice " << i;
}

// The sum and the clamp ------------------------------------------------------

TEST(Mixer, SixLoudestVoicesStayWithinSixteenBits) {
    // Six Hit bursts of player 0 in step: the largest sum the table allows.
    VoiceBank bank{};
    for (int i = 0; i < voice_count; ++i) start_effect(bank, Hit, 0);
    const std::vector<Frame> frames = play(bank, 6240);
    EXPECT_EQ(frames[0].left, 6 * 3900);
    EXPECT_EQ(frames[0].right, 6 * 1300);
    for (const Frame& f : frames) {
        ASSERT_LE(std::abs(f.left), 6 * 3900);
        ASSERT_LE(std::abs(f.right), 6 * 3900);
    }
}

TEST(Mixer, EachVoiceShareIsTruncatedBeforeTheSum) {
    // Two Fire voices of player 0 on their first faded sample: 1797 each,
    // panned 1.5 and 0.5, which truncate to 2695 and 898 apiece.
    VoiceBank bank{};
    for (int i = 0; i < 2; ++i) {
        start_effect(bank, Fire, 0);
        bank.voices[i].sample = 2161;
    }
    const std::vector<Frame> frames = play(bank, 1);
    EXPECT_EQ(std::abs(frames[0].left), 2 * 2695);
    EXPECT_EQ(std::abs(frames[0].right), 2 * 898);
}

TEST(Mixer, SumsBeyondSixteenBitsAreClamped) {
    // Pans far outside -2..+2 (a damaged savestate) push the sums past 16 bits.
    VoiceBank bank{};
    for (int i = 0; i < voice_count; ++i) start_effect(bank, Hit, 0);
    for (Voice& v : bank.voices) v.pan = 100;
    const std::vector<Frame> frames = play(bank, 1);
    EXPECT_EQ(frames[0].left, -32768);  // 6 x (-96 x 2600 / 4)
    EXPECT_EQ(frames[0].right, 32767);  // 6 x (104 x 2600 / 4)
}

// The guard ----------------------------------------------------------------

TEST(Mixer, VoiceNamingNoNoteIsSilencedAndOthersPlayOn) {
    const struct {
        const char* what;
        EffectId effect;
        int stored_effect, note, sample;
    } cases[] = {
        {"effect past the table", Fire, 5, 0, 0},
        {"effect 255", Fire, 255, 0, 0},
        {"note past the table", Fanfare, Fanfare, 4, 0},
        {"note 255", Fanfare, Fanfare, 255, 0},
        {"zero-length note of Fire", Fire, Fire, 1, 0},
        {"zero-length note of Pickup", Pickup, Pickup, 3, 0},
        {"sample at the note's length", Fire, Fire, 0, 2880},
        {"largest sample", Hit, Hit, 0, INT_MAX},
        {"negative sample", Pickup, Pickup, 1, -1},
        {"most negative sample", KnockDown, KnockDown, 0, INT_MIN},
    };
    for (const auto& c : cases) {
        VoiceBank bank{};
        start_effect(bank, c.effect, 0);
        start_effect(bank, Fanfare, 2);
        bank.voices[0].effect = static_cast<std::uint8_t>(c.stored_effect);
        bank.voices[0].note = static_cast<std::uint8_t>(c.note);
        bank.voices[0].sample = c.sample;

        VoiceBank alone{};
        alone.voices[1] = bank.voices[1];
        const std::vector<Frame> expected = play(alone, 2 * frames_per_mix);
        const std::vector<Frame> frames = play(bank, 2 * frames_per_mix);

        EXPECT_EQ(bank.voices[0].active, 0) << c.what;
        EXPECT_TRUE(same_voice(bank.voices[1], alone.voices[1])) << c.what;
        for (int i = 0; i < 2 * frames_per_mix; ++i) {
            ASSERT_EQ(frames[i].left, expected[i].left) << c.what << ", frame " << i;
            ASSERT_EQ(frames[i].right, expected[i].right) << c.what << ", frame " << i;
        }
    }
}

}  // namespace
}  // namespace larkspin
