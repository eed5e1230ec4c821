// The synthesiser: five short effects of one to four gliding notes (square
// wave or noise), played on the six voices of the match, mixed with integers
// only into 48 kHz signed 16-bit stereo.
#pragma once

#include <cstdint>

#include "sound/voices.h"

namespace larkspin {

inline constexpr int sample_rate = 48000;
inline constexpr int frames_per_mix = 800;  // stereo frames per video frame

enum EffectId : std::uint8_t {
    Fire = 0,
    Pickup = 1,
    Hit = 2,
    KnockDown = 3,
    Fanfare = 4,
};

// Starts an effect on the lowest idle voice, or on voice voice_cursor mod 6
// when all six are busy. player is 0..3, or -1 for a centred sound.
void start_effect(VoiceBank& bank, EffectId effect, int player);

// Writes 800 stereo frames (left, right) and advances the voices by 800 samples.
void mix_audio(VoiceBank& bank, std::int16_t (&out)[frames_per_mix * 2]);

}  // namespace larkspin
