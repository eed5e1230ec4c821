// mix_audio works voice by voice over the whole batch and follows glides and
// fades with ramps. Here it is held to the mixer written straight from the
// formulas (frame by frame, voice by voice, two 64-bit divisions and the fade
// division per sample): the same samples and the same voices afterwards, for
// every effect and pan, for voices caught anywhere inside any note, and for
// six at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "sound/mixer.h"

namespace larkspin {
namespace {

void reference_mix(VoiceBank& bank, std::int16_t (&out)[frames_per_mix * 2]) {
    for (Voice& v : bank.voices) {
        if (v.active != 0 && !voice_is_playable(v)) v.active = 0;
    }
    for (int frame = 0; frame < frames_per_mix; ++frame) {
        std::int32_t left = 0, right = 0;
        for (Voice& v : bank.voices) {
            if (v.active == 0) continue;
            const EffectNote& r = effect_table[v.effect][v.note];
            const std::int32_t d = r.duration_ms, length = d * 48;
            const std::int64_t f = r.start_hz + (std::int64_t{r.end_hz} - r.start_hz) * v.sample / length;
            const auto s = static_cast<std::uint32_t>(f * (std::int64_t{1} << 32) / 48000);
            const bool wrapped = std::uint64_t{v.phase} + s >= (std::uint64_t{1} << 32);
            v.phase += s;
            std::int32_t value;
            if (r.use_noise) {
                if (wrapped) v.noise = static_cast<std::uint16_t>((v.noise >> 1) | (((v.noise ^ (v.noise >> 1)) & 1) << 14));
                value = (v.noise & 1) != 0 ? r.amplitude : -r.amplitude;
            } else {
                value = (v.phase >> 31) != 0 ? r.amplitude : -r.amplitude;
            }
            const bool last = v.note == 3 || effect_table[v.effect][v.note + 1].duration_ms == 0;
            if (last && length - v.sample < d * 12) value = value * (length - v.sample) / (d * 12);
            left += (4 - v.pan) * value / 4;
            right += (4 + v.pan) * value / 4;
            v.sample += 1;
            if (v.sample >= length) {
                v.note += 1;
                v.sample = 0;
                if (last) v.active = 0;
            }
        }
        out[frame * 2] = static_cast<std::int16_t>(std::clamp(left, -32768, 32767));
        out[frame * 2 + 1] = static_cast<std::int16_t>(std::clamp(right, -32768, 32767));
    }
}

// Mixes `calls` batches both ways from the same bank; stops at the first
// difference in the samples or the voices.
void expect_same_mix(VoiceBank bank, int calls) {
    VoiceBank expected = bank;
    for (int call = 0; call < calls; ++call) {
        std::int16_t out[frames_per_mix * 2], reference[frames_per_mix * 2];
        mix_audio(bank, out);
        reference_mix(expected, reference);
        for (int i = 0; i < frames_per_mix * 2; ++i) {
            ASSERT_EQ(out[i], reference[i]) << "call " << call << ", frame " << i / 2 << (i % 2 ? " right" : " left");
        }
        ASSERT_EQ(std::memcmp(&bank, &expected, sizeof bank), 0) << "voices after call " << call;
    }
}

TEST(MixerAgainstTheFormulas, EveryEffectFromItsStartAtEveryPan) {
    for (int effect = 0; effect < effect_count; ++effect) {
        for (int player = -1; player < 4; ++player) {
            SCOPED_TRACE(testing::Message() << "effect " << effect << ", player " << player);
            VoiceBank bank{};
            start_effect(bank, static_cast<EffectId>(effect), player);
            expect_same_mix(bank, 52);  // the longest effect ends within 51 calls
        }
    }
}

// A voice caught at `sample` of a note, with a phase and noise register as
// they might be there.
Voice voice_at(int effect, int note, std::int32_t sample, std::int16_t pan, std::uint32_t seed) {
    const std::uint32_t mixed = seed * 2654435761u;
    return {1, static_cast<std::uint8_t>(effect), static_cast<std::uint8_t>(note), 0, sample, mixed,
            static_cast<std::uint16_t>((mixed >> 7) & 0x7FFF), pan};
}

TEST(MixerAgainstTheFormulas, AVoiceCaughtAnywhereInAnyNote) {
    for (int effect = 0; effect < effect_count; ++effect) {
        for (int note = 0; note < notes_per_effect; ++note) {
            const EffectNote& row = effect_table[effect][note];
            if (row.duration_ms == 0) continue;
            const std::int32_t length = note_samples(row), fade_from = length - row.duration_ms * 12;
            std::vector<std::int32_t> samples;
            for (std::int32_t s = 0; s < length; s += 89) samples.push_back(s);
            for (const std::int32_t edge : {fade_from, length - frames_per_mix, length - 1}) {
                for (std::int32_t s = edge - 3; s <= edge + 3; ++s) {
                    if (s >= 0 && s < length) samples.push_back(s);
                }
            }
            for (const std::int32_t sample : samples) {
                for (std::int16_t pan = -2; pan <= 2; ++pan) {
                    SCOPED_TRACE(testing::Message() << "effect " << effect << ", note " << note << ", sample "
                                                    << sample << ", pan " << pan);
                    VoiceBank bank{};
                    bank.voices[0] = voice_at(effect, note, sample, pan, static_cast<std::uint32_t>(sample + pan));
                    expect_same_mix(bank, 2);
                }
            }
        }
    }
}

TEST(MixerAgainstTheFormulas, SixVoicesAtOnceUntilAllEnd) {
    VoiceBank bank{};
    const int effects[voice_count] = {Fanfare, KnockDown, Hit, Fire, Pickup, Hit};
    for (int v = 0; v < voice_count; ++v) {
        const EffectNote& row = effect_table[effects[v]][0];
        bank.voices[v] = voice_at(effects[v], 0, note_samples(row) / (v + 2), static_cast<std::int16_t>(v % 5 - 2),
                                  static_cast<std::uint32_t>(v) * 977);
    }
    expect_same_mix(bank, 52);
}

}  // namespace
}  // namespace larkspin
