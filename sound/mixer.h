// The synthesiser: plays the effects of the effect table on the six voices of
// the match and mixes them, with integers only, into 48 kHz signed 16-bit
// stereo, 800 frames (one video frame's worth) per call.
//
// An active voice that doesn't name a note of the table (effect above 4, note
// above 3 or of zero length, sample outside the note) can only come from a
// damaged savestate; the mixer silences it (active = 0) before it plays.
#pragma once

#include <cstdint>

#include "sound/effects.h"
#include "sound/voices.h"

namespace larkspin {

inline constexpr int sample_rate = 48000;
inline constexpr int frames_per_mix = 800;  // stereo frames per video frame

// The phase step per sample of a frequency of 0 to 48000 Hz: the low 32 bits
// of hz * 2^32 / 48000, worked out as hz * 89478 + hz * 23296 / 48000 in 32
// bits (2^32 = 89478 * 48000 + 23296), without a 64-bit division.
std::uint32_t phase_step(std::int32_t hz);

// Starts an effect on the lowest idle voice, or on voice voice_cursor mod 6
// when all six are busy; the cursor advances either way. player is 0..3 (pans
// -2, -1, +1, +2), or -1 for a centred sound.
void start_effect(VoiceBank& bank, EffectId effect, int player);

// True when the voice names a note of the effect table (effect 0..4, note
// 0..3, a note that exists) and a sample inside that note.
bool voice_is_playable(const Voice& voice);

// True when every active voice is playable, with a pan of -2..2 and a 15-bit
// noise register: what a loaded savestate must hold.
bool voice_bank_is_valid(const VoiceBank& bank);

// Writes 800 stereo frames (left, right) and advances the voices by 800 samples.
void mix_audio(VoiceBank& bank, std::int16_t (&out)[frames_per_mix * 2]);

}  // namespace larkspin
