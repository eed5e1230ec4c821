// The effect table: five short effects of one to four notes each. A note is
// a square wave or a noise burst whose pitch glides linearly from start_hz
// towards end_hz. Times are in milliseconds here and in samples at 48 kHz
// in the mixer (a note of d ms lasts d * 48 samples).
#pragma once

#include <cstdint>

namespace larkspin {

inline constexpr int effect_count = 5;
inline constexpr int notes_per_effect = 4;
inline constexpr int samples_per_ms = 48;  // 48000 samples per second

enum EffectId : std::uint8_t {
    Fire = 0,       // a robot fires a shot (the shooter's sound)
    Pickup = 1,     // a robot picks up a gem (the collector's)
    Hit = 2,        // a shot hits a robot (the robot hit's)
    KnockDown = 3,  // a robot loses its last heart (that robot's)
    Fanfare = 4,    // a robot wins the round (no player: centred)
};

struct EffectNote {
    std::int32_t start_hz;     // frequency at the note's first sample, Hz
    std::int32_t end_hz;       // frequency the glide heads for, Hz (not quite reached)
    std::int32_t duration_ms;  // length of the note; 0 marks "no such note"
    bool use_noise;            // noise generator instead of the square wave
    std::int32_t amplitude;    // peak sample value
};

// Indexed by EffectId and note number. An effect's notes run from note 0 up
// to the last one before a zero-length row, or up to note 3.
inline constexpr EffectNote effect_table[effect_count][notes_per_effect] = {
    // Fire
    {{1400, 500, 60, false, 1800}, {}, {}, {}},
    // Pickup
    {{988, 988, 45, false, 2200}, {1319, 1319, 90, false, 2200}, {}, {}},
    // Hit
    {{2600, 700, 130, true, 2600}, {}, {}, {}},
    // KnockDown
    {{700, 110, 380, false, 2400}, {}, {}, {}},
    // Fanfare
    {{523, 523, 140, false, 2400},
     {659, 659, 140, false, 2400},
     {784, 784, 140, false, 2400},
     {1047, 1047, 420, false, 2400}},
};

// Length of a note in samples.
constexpr std::int32_t note_samples(const EffectNote& note) { return note.duration_ms * samples_per_ms; }

// True when note (0..3) of effect (0..4) is the effect's last: only that one fades out.
constexpr bool is_last_note(int effect, int note) {
    return note == notes_per_effect - 1 || effect_table[effect][note + 1].duration_ms == 0;
}

}  // namespace larkspin
