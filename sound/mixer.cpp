#include "sound/mixer.h"

#include <algorithm>

namespace larkspin {
namespace {

// Six voices at the loudest note, panned hard, must stay inside 16 bits
// without the clamp ever doing anything.
constexpr bool mix_has_headroom() {
    std::int32_t loudest = 0;
    for (const auto& effect : effect_table) {
        for (const EffectNote& note : effect) loudest = std::max(loudest, note.amplitude);
    }
    return voice_count * (loudest * 6 / 4) <= 32767;
}
static_assert(mix_has_headroom());

// 15-bit linear-feedback register: feedback from bits 0 and 1 into bit 14.
std::uint16_t step_noise(std::uint16_t noise) {
    return static_cast<std::uint16_t>((noise >> 1) | (((noise ^ (noise >> 1)) & 1) << 14));
}

// One sample of an active voice before panning; advances the voice, and ends
// it after the last sample of its last note.
std::int32_t play_sample(Voice& v) {
    const EffectNote& row = effect_table[v.effect][v.note];
    const std::int32_t length = note_samples(row);

    // The glide and the phase step, in 64 bits; the step keeps its low 32 bits.
    const std::int64_t hz =
        row.start_hz + (std::int64_t{row.end_hz} - row.start_hz) * v.sample / length;
    const auto step = static_cast<std::uint32_t>(hz * (std::int64_t{1} << 32) / sample_rate);
    const std::uint64_t turned = std::uint64_t{v.phase} + step;
    v.phase = static_cast<std::uint32_t>(turned);
    const bool wrapped = (turned >> 32) != 0;

    bool high;
    if (row.use_noise) {
        if (wrapped) v.noise = step_noise(v.noise);
        high = (v.noise & 1) != 0;
    } else {
        high = (v.phase >> 31) != 0;  // each cycle starts with its negative half
    }
    std::int32_t value = high ? row.amplitude : -row.amplitude;

    // Only an effect's last note fades, linearly over its last quarter.
    const bool last = is_last_note(v.effect, v.note);
    if (last) {
        const std::int32_t remaining = length - v.sample;
        const std::int32_t fade = row.duration_ms * (samples_per_ms / 4);
        if (remaining < fade) value = value * remaining / fade;
    }

    v.sample += 1;
    if (v.sample >= length) {
        v.note += 1;
        v.sample = 0;
        if (last) v.active = 0;
    }
    return value;
}

std::int16_t clamp_16(std::int32_t sum) { return static_cast<std::int16_t>(std::clamp(sum, -32768, 32767)); }

}  // namespace

bool voice_is_playable(const Voice& v) {
    if (v.effect >= effect_count || v.note >= notes_per_effect) return false;
    const EffectNote& row = effect_table[v.effect][v.note];
    return row.duration_ms > 0 && v.sample >= 0 && v.sample < note_samples(row);
}

bool voices_are_sound(const VoiceBank& bank) {
    for (const Voice& v : bank.voices) {
        if (v.active == 0) continue;  // an idle voice is never read
        if (v.active != 1 || !voice_is_playable(v) || v.pan < -2 || v.pan > 2 || v.noise > 0x7FFF) return false;
    }
    return true;
}

void start_effect(VoiceBank& bank, EffectId effect, int player) {
    Voice* chosen = &bank.voices[bank.voice_cursor % voice_count];
    for (Voice& v : bank.voices) {
        if (v.active == 0) {
            chosen = &v;
            break;
        }
    }
    bank.voice_cursor += 1;

    std::int16_t pan = 0;
    if (player >= 0) pan = static_cast<std::int16_t>(player < 2 ? player - 2 : player - 1);

    chosen->active = 1;
    chosen->effect = effect;
    chosen->note = 0;
    chosen->sample = 0;
    chosen->phase = 0;
    chosen->noise = 1;
    chosen->pan = pan;
}

void mix_audio(VoiceBank& bank, std::int16_t (&out)[frames_per_mix * 2]) {
    // Once every active voice names a note, playing keeps it so: a voice only
    // moves to the next note while there is one, and ends after its last.
    for (Voice& v : bank.voices) {
        if (v.active != 0 && !voice_is_playable(v)) v.active = 0;
    }

    for (int frame = 0; frame < frames_per_mix; ++frame) {
        std::int32_t left = 0;
        std::int32_t right = 0;
        for (Voice& v : bank.voices) {
            if (v.active == 0) continue;
            const std::int32_t value = play_sample(v);
            left += (4 - v.pan) * value / 4;
            right += (4 + v.pan) * value / 4;
        }
        out[frame * 2] = clamp_16(left);
        out[frame * 2 + 1] = clamp_16(right);
    }
}

}  // namespace larkspin
