// Sound-effect voices: the part of the match record that belongs to the
// synthesiser. Six voices play effects at once; the bank lives at the end of
// the match record so that what is sounding travels with every savestate.
//
// Layout is a file format (savestates): little-endian, offsets asserted below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace larkspin {

inline constexpr int voice_count = 6;

struct Voice {
    std::uint8_t active;   // 1 while the voice sounds
    std::uint8_t effect;   // EffectId, 0..4
    std::uint8_t note;     // index of the current note within the effect, 0..3
    std::uint8_t pad0;     // zero
    std::int32_t sample;   // samples already played of the current note
    std::uint32_t phase;   // oscillator phase; one full period is 2^32
    std::uint16_t noise;   // 15-bit noise shift register; 1 when the effect starts
    std::int16_t pan;      // -2, -1, +1, +2 for players 0..3; 0 for no player
};

struct VoiceBank {
    Voice voices[voice_count];
    std::uint32_t voice_cursor;  // effects started since the last reset
};

static_assert(sizeof(Voice) == 16);
static_assert(offsetof(Voice, active) == 0);
static_assert(offsetof(Voice, effect) == 1);
static_assert(offsetof(Voice, note) == 2);
static_assert(offsetof(Voice, pad0) == 3);
static_assert(offsetof(Voice, sample) == 4);
static_assert(offsetof(Voice, phase) == 8);
static_assert(offsetof(Voice, noise) == 12);
static_assert(offsetof(Voice, pan) == 14);
static_assert(sizeof(VoiceBank) == 100);
static_assert(offsetof(VoiceBank, voices) == 0);
static_assert(offsetof(VoiceBank, voice_cursor) == 96);

}  // namespace larkspin
