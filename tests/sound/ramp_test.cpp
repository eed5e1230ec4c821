// The mixer follows each note's glide and each last note's fade with ramps,
// and works out the phase step without a 64-bit division. Here each is held
// to the division it replaces: the phase step for every frequency it takes,
// the ramps at every sample of every note of the effect table and of a few
// made-up notes that rise, fall steeply or glide further than they last.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sound/effects.h"
#include "sound/mixer.h"
#include "sound/ramp.h"

namespace larkspin {
namespace {

// Every note of the table, then the made-up ones.
std::vector<EffectNote> notes_to_check() {
    std::vector<EffectNote> notes;
    for (const auto& effect : effect_table) {
        for (const EffectNote& note : effect) {
            if (note.duration_ms > 0) notes.push_back(note);
        }
    }
    notes.push_back({110, 700, 20, false, 2400});     // rising
    notes.push_back({20000, 30, 1, false, 32767});   // falls further in 48 samples than it lasts
    notes.push_back({30, 20000, 1, true, 1});        // rises further than it lasts
    notes.push_back({5, 0, 7, false, 3});             // a glide of a few Hz over many samples
    return notes;
}

TEST(Ramp, GlideMatchesTheDivisionAtEverySampleOfEveryNote) {
    for (const EffectNote& note : notes_to_check()) {
        SCOPED_TRACE(testing::Message() << note.start_hz << " -> " << note.end_hz << " Hz, " << note.duration_ms
                                        << " ms");
        const std::int64_t length = note_samples(note);
        const std::int64_t change = std::int64_t{note.end_hz} - note.start_hz;
        const std::int64_t direction = change < 0 ? -1 : 1;
        Ramp stepped = ramp_at(change * direction, 0, length);
        for (std::int64_t sample = 0; sample < length; ++sample) {
            const std::int64_t divided = note.start_hz + change * sample / length;
            ASSERT_EQ(note.start_hz + direction * stepped.value, divided) << "stepped to sample " << sample;
            ASSERT_EQ(note.start_hz + direction * ramp_at(change * direction, sample, length).value, divided)
                << "started at sample " << sample;
            ramp_up(stepped);
        }
    }
}

TEST(Ramp, FadeMatchesTheDivisionForEveryRemainingSampleOfEveryNote) {
    for (const EffectNote& note : notes_to_check()) {
        SCOPED_TRACE(testing::Message() << note.amplitude << " over " << note.duration_ms << " ms");
        const std::int32_t fade = note.duration_ms * (samples_per_ms / 4);
        // From the first faded sample (remaining just under fade) down to the last.
        Ramp stepped = ramp_at(note.amplitude, fade - 1, fade);
        for (std::int32_t remaining = fade - 1; remaining >= 1; --remaining) {
            for (const std::int32_t value : {note.amplitude, -note.amplitude}) {
                const std::int32_t divided = value * remaining / fade;
                ASSERT_EQ(value < 0 ? -stepped.value : stepped.value, divided) << "remaining " << remaining;
            }
            ASSERT_EQ(ramp_at(note.amplitude, remaining, fade).value, stepped.value) << "remaining " << remaining;
            ramp_down(stepped);
        }
    }
}

TEST(PhaseStep, MatchesTheDivisionForEveryFrequencyItTakes) {
    for (std::int32_t hz = 0; hz <= sample_rate; ++hz) {
        const auto divided = static_cast<std::uint32_t>(std::int64_t{hz} * (std::int64_t{1} << 32) / sample_rate);
        ASSERT_EQ(phase_step(hz), divided) << hz << " Hz";
    }
}

}  // namespace
}  // namespace larkspin
