#include "sound/mixer.h"

#include <algorithm>
#include <iterator>

#include "sound/ramp.h"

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

// The mixer works out magnitudes and gives the negative half its sign.
constexpr bool amplitudes_are_magnitudes() {
    for (const auto& effect : effect_table) {
        for (const EffectNote& note : effect) {
            if (note.amplitude < 0) return false;
        }
    }
    return true;
}
static_assert(amplitudes_are_magnitudes());

// 15-bit linear-feedback register: feedback from bits 0 and 1 into bit 14.
std::uint16_t step_noise(std::uint16_t noise) {
    return static_cast<std::uint16_t>((noise >> 1) | (((noise ^ (noise >> 1)) & 1) << 14));
}

// The sums of all voices for the batch, each side on its own so that a
// voice's samples add up side by side in memory.
struct Mix {
    std::int32_t left[frames_per_mix];
    std::int32_t right[frames_per_mix];
};

// Where a stretch of samples adds in.
struct Sums {
    std::int32_t* left;
    std::int32_t* right;
};

// The frequency of sample n of a note is start_hz + (end_hz - start_hz) * n / L,
// truncated toward zero: the start plus or minus a ramp over |end - start|.
struct Tone {
    std::int64_t start_hz;
    std::int64_t direction;  // +1 rising or flat, -1 falling
    Ramp offset;             // |end_hz - start_hz| * n / L
};

// The frequency now: between the note's start and end, so 0 .. 48000.
std::int32_t hz_of(const Tone& tone) {
    return static_cast<std::int32_t>(tone.start_hz + tone.direction * tone.offset.value);
}

Tone tone_at(const EffectNote& row, std::int32_t sample) {
    const std::int64_t change = std::int64_t{row.end_hz} - row.start_hz;
    return {row.start_hz, change < 0 ? -1 : 1, ramp_at(change < 0 ? -change : change, sample, note_samples(row))};
}

// 2^32 = 89478 * 48000 + 23296.
constexpr std::uint32_t turn_whole = static_cast<std::uint32_t>((std::int64_t{1} << 32) / sample_rate);
constexpr std::uint32_t turn_part = static_cast<std::uint32_t>((std::int64_t{1} << 32) % sample_rate);

// Every frequency of the table, and so every frequency a glide passes, is
// one phase_step takes.
constexpr bool frequencies_fit() {
    for (const auto& effect : effect_table) {
        for (const EffectNote& note : effect) {
            if (note.start_hz < 0 || note.start_hz > sample_rate || note.end_hz < 0 || note.end_hz > sample_rate) {
                return false;
            }
        }
    }
    return true;
}
static_assert(frequencies_fit());

static_assert(turn_whole == 89478 && turn_part == 23296);

// Adds `count` samples of one voice into the sums of each side,
// over a stretch in which its note stays the same and it either fades for
// every sample (fade given) or for none (fade null). Advances the voice's
// phase and noise, and the tone and fade ramps; sample counting is the
// caller's. The branches on noise, glide and fade stay the same for the whole
// stretch, so the processor predicts them: one loop is as fast as a copy per
// case.
//
// A sample is +-amplitude, or +-amplitude * remaining / fade_length while
// fading, and each side gets (4 -+ pan) * value / 4; all these quotients
// truncate toward zero, so the negative half is exactly the positive half
// negated and only the magnitudes need working out.
void play_stretch(Voice& v, const EffectNote& row, Tone& tone, Ramp* fade, Sums mix, int count) {
    const bool glides = row.start_hz != row.end_hz;
    const std::int32_t left_gain = 4 - v.pan;
    const std::int32_t right_gain = 4 + v.pan;
    std::int32_t left = left_gain * row.amplitude / 4;
    std::int32_t right = right_gain * row.amplitude / 4;
    std::uint32_t step = phase_step(hz_of(tone));
    std::uint32_t phase = v.phase;
    std::uint16_t register_bits = v.noise;
    for (int i = 0; i < count; ++i) {
        if (glides) step = phase_step(hz_of(tone));
        phase += step;
        bool high;
        if (row.use_noise) {
            if (phase < step) register_bits = step_noise(register_bits);  // the phase wrapped
            high = (register_bits & 1) != 0;
        } else {
            high = (phase >> 31) != 0;  // each cycle starts with its negative half
        }
        if (fade != nullptr) {
            const auto magnitude = static_cast<std::int32_t>(fade->value);
            left = left_gain * magnitude / 4;
            right = right_gain * magnitude / 4;
            ramp_down(*fade);
        }
        mix.left[i] += high ? left : -left;
        mix.right[i] += high ? right : -right;
        if (glides) ramp_up(tone.offset);
    }
    v.phase = phase;
    v.noise = register_bits;
}

// Adds one playable voice's next 800 samples (fewer if it ends) into the mix
// and advances it: note by note, each split where its fade begins.
void play_voice(Voice& v, Mix& mix) {
    int done = 0;
    while (done < frames_per_mix && v.active != 0) {
        const EffectNote& row = effect_table[v.effect][v.note];
        const std::int32_t length = note_samples(row);
        const bool last = is_last_note(v.effect, v.note);
        // Only an effect's last note fades, linearly over its last quarter:
        // from the first sample whose remaining count is below fade_length.
        const std::int32_t fade_length = row.duration_ms * (samples_per_ms / 4);
        const std::int32_t fade_from = last ? length - fade_length + 1 : length;
        const std::int32_t until = std::min(length, v.sample + (frames_per_mix - done));

        Tone tone = tone_at(row, v.sample);
        if (v.sample < fade_from) {
            const std::int32_t count = std::min(until, fade_from) - v.sample;
            play_stretch(v, row, tone, nullptr, {&mix.left[done], &mix.right[done]}, count);
            v.sample += count;
            done += count;
        }
        if (v.sample < until) {
            const std::int32_t count = until - v.sample;
            Ramp fade = ramp_at(row.amplitude, length - v.sample, fade_length);
            play_stretch(v, row, tone, &fade, {&mix.left[done], &mix.right[done]}, count);
            v.sample += count;
            done += count;
        }
        if (v.sample >= length) {
            v.note += 1;
            v.sample = 0;
            if (last) v.active = 0;
        }
    }
}

std::int16_t clamp_16(std::int32_t sum) { return static_cast<std::int16_t>(std::clamp(sum, -32768, 32767)); }

}  // namespace

std::uint32_t phase_step(std::int32_t hz) {
    const auto f = static_cast<std::uint32_t>(hz);
    return f * turn_whole + f * turn_part / sample_rate;
}

bool voice_is_playable(const Voice& v) {
    if (v.effect >= effect_count || v.note >= notes_per_effect) return false;
    const EffectNote& row = effect_table[v.effect][v.note];
    return row.duration_ms > 0 && v.sample >= 0 && v.sample < note_samples(row);
}

bool voice_bank_is_valid(const VoiceBank& bank) {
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

    // Voice by voice into 32-bit sums (they stay far inside 16 bits), then
    // clamped and interleaved, left first.
    Mix mix = {};
    bool silent = true;
    for (Voice& v : bank.voices) {
        if (v.active == 0) continue;
        play_voice(v, mix);
        silent = false;
    }
    if (silent) {
        std::fill(std::begin(out), std::end(out), std::int16_t{0});
        return;
    }
    for (int i = 0; i < frames_per_mix; ++i) {
        out[2 * i] = clamp_16(mix.left[i]);
        out[2 * i + 1] = clamp_16(mix.right[i]);
    }
}

}  // namespace larkspin
