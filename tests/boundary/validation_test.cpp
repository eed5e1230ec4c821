// Loaded savestates are checked before they replace the match; everything the
// game itself saves loads again and plays on identically.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "fresh_core.h"
#include "frontend/fingerprint.h"
#include "play/match.h"

namespace larkspin {
namespace {

using Validation = testing::FreshCore;

// One row of the table below: what names the broken rule in failure output, and apply breaks it in
// a copy of a good match.
struct Corruption {
    const char* what;
    // A std::function, because some rows capture slot numbers found at run time and others capture
    // nothing.
    std::function<void(MatchState&)> apply;
};

TEST_F(Validation, RefusesBodiesThatBreakTheMatchRanges) {
    attach();
    ASSERT_TRUE(frontend::start(frontend));
    // Play until a shot flies and a voice sounds, so every table has a live entry.
    play::Players bots = play::all_bots();
    // Slot numbers of a live shot, voice and gem, or -1 while there is none. The table's lambdas
    // copy them, so they must be settled before it is built.
    int shot = -1, voice = -1, gem = -1;
    play::play_match(frontend, bots, 5000, [&](const play::PlayedFrame& f) {
        const MatchState& m = f.after;
        // Cleared on each frame, so that all three describe the same frame, the last one played,
        // and not a slot that has since become free.
        shot = voice = gem = -1;
        for (int j = 0; j < shot_slots; ++j) if (m.shots[j].active) shot = j;
        for (int j = 0; j < voice_count; ++j) if (m.sound.voices[j].active) voice = j;
        for (int j = 0; j < gem_slots; ++j) if (m.gems[j].active) gem = j;
        // True keeps the match going. Gems are not waited for, so the check on gem below has to
        // prove that one was there.
        return shot < 0 || voice < 0;
    });
    // These must stop the test rather than just report: a slot of -1 would make the lambdas write
    // in front of the arrays.
    ASSERT_GE(shot, 0);
    ASSERT_GE(voice, 0);
    ASSERT_GE(gem, 0);
    // Saved at the frame where play stopped, so the slot numbers are live in this state.
    const auto good = frontend::save_state(frontend);

    // Each row breaks one rule. Where a rule depends on other fields, the row sets those to
    // accepted values first: "winner 4 while over" also sets round_over to 1 and the countdown to
    // 10, so only the winner can be the reason for the refusal. Many values sit just past a limit,
    // such as 301 for the countdown or 576 * 16 for a robot's y; others, such as INT32_MAX, are
    // extremes.
    const Corruption cases[] = {
        {"rng 0", [](MatchState& s) { s.rng = 0; }},
        {"round_over 2", [](MatchState& s) { s.round_over = 2; }},
        {"winner set during play", [](MatchState& s) { s.winner = 1; }},
        {"countdown during play", [](MatchState& s) { s.next_round_timer = 5; }},
        {"winner 4 while over", [](MatchState& s) { s.round_over = 1; s.winner = 4; s.next_round_timer = 10; }},
        {"winner -1 while over", [](MatchState& s) { s.round_over = 1; s.winner = -1; s.next_round_timer = 10; }},
        {"countdown 0 while over", [](MatchState& s) { s.round_over = 1; s.winner = 0; s.next_round_timer = 0; }},
        {"countdown 301", [](MatchState& s) { s.round_over = 1; s.winner = 0; s.next_round_timer = 301; }},
        {"countdown INT_MAX", [](MatchState& s) { s.round_over = 1; s.winner = 0; s.next_round_timer = INT32_MAX; }},
        {"gem_timer 0", [](MatchState& s) { s.gem_timer = 0; }},
        {"gem_timer 41", [](MatchState& s) { s.gem_timer = 41; }},
        {"tile 5", [](MatchState& s) { s.tiles[900] = 5; }},
        {"tile 255", [](MatchState& s) { s.tiles[arena_cells - 1] = 255; }},
        {"spawn outside", [](MatchState& s) { s.spawn_x[2] = 768; }},
        {"spawn negative", [](MatchState& s) { s.spawn_y[1] = -1; }},
        {"robot x negative", [](MatchState& s) { s.robots[0].x = -1; }},
        {"robot y past the arena", [](MatchState& s) { s.robots[3].y = 576 * 16; }},
        {"robot x huge", [](MatchState& s) { s.robots[1].x = INT32_MAX; }},
        {"facing 2", [](MatchState& s) { s.robots[0].face_x = 2; }},
        {"facing none", [](MatchState& s) { s.robots[2].face_x = 0; s.robots[2].face_y = 0; }},
        {"pose 4", [](MatchState& s) { s.robots[1].pose = 4; }},
        {"hearts 4", [](MatchState& s) { s.robots[0].hearts = 4; }},
        {"hearts -1", [](MatchState& s) { s.robots[0].hearts = -1; }},
        {"gems -1", [](MatchState& s) { s.robots[2].gems = -1; }},
        {"gems 60", [](MatchState& s) { s.robots[2].gems = 60; }},
        {"blink 91", [](MatchState& s) { s.robots[3].blink_timer = 91; }},
        {"blink -1", [](MatchState& s) { s.robots[3].blink_timer = -1; }},
        {"down 121", [](MatchState& s) { s.robots[1].down_timer = 121; }},
        {"down INT_MIN", [](MatchState& s) { s.robots[1].down_timer = INT32_MIN; }},
        {"reload 19", [](MatchState& s) { s.robots[0].reload_timer = 19; }},
        {"push 33", [](MatchState& s) { s.robots[0].push_x = 33; }},
        {"push -1000000", [](MatchState& s) { s.robots[0].push_y = -1000000; }},
        {"walk_frames -1", [](MatchState& s) { s.robots[3].walk_frames = -1; }},
        {"shot owner 4", [=](MatchState& s) { s.shots[shot].owner = 4; }},
        {"shot active 2", [=](MatchState& s) { s.shots[shot].active = 2; }},
        {"shot speed 65", [=](MatchState& s) { s.shots[shot].vx = 65; }},
        {"shot life 0", [=](MatchState& s) { s.shots[shot].life = 0; }},
        {"shot life 51", [=](MatchState& s) { s.shots[shot].life = 51; }},
        {"shot far away", [=](MatchState& s) { s.shots[shot].x = -129; }},
        {"gem off centre", [=](MatchState& s) { s.gems[gem].x += 1; }},
        {"gem outside", [=](MatchState& s) { s.gems[gem].y = 584; }},
        {"gem active 7", [=](MatchState& s) { s.gems[gem].active = 7; }},
        {"voice effect 5", [=](MatchState& s) { s.sound.voices[voice].effect = 5; }},
        {"voice note 4", [=](MatchState& s) { s.sound.voices[voice].note = 4; }},
        {"voice on an empty note", [=](MatchState& s) { s.sound.voices[voice].effect = 0; s.sound.voices[voice].note = 1; }},
        {"voice sample at the end", [=](MatchState& s) { s.sound.voices[voice].effect = 0; s.sound.voices[voice].note = 0; s.sound.voices[voice].sample = 2880; }},
        {"voice sample -1", [=](MatchState& s) { s.sound.voices[voice].sample = -1; }},
        {"voice pan 3", [=](MatchState& s) { s.sound.voices[voice].pan = 3; }},
        {"voice noise 16 bits", [=](MatchState& s) { s.sound.voices[voice].noise = 0x8000; }},
    };

    run(3);  // move on, so that a refused load visibly keeps the later match
    const MatchState before = match();
    // This is the match from three frames earlier, so a bad load that took effect would differ
    // from before.
    const MatchState body = formats::match_in(good);
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each row, so that one corruption never hides behind an earlier one.
        MatchState bad = body;
        c.apply(bad);
        // Emptied so that the comparison below demands exactly one warning from this load.
        negotiation.log_lines.clear();
        EXPECT_FALSE(frontend::load_state(frontend, formats::with_match(good, bad)));
        EXPECT_EQ(negotiation.log_lines, std::vector<std::string>{"[warn] [larkspin] not a savestate of this larkspin\n"});
        // Compares the whole match, so a load that copied some fields before refusing would fail
        // too.
        EXPECT_TRUE(testing::same_bytes(before, match()));
    }

    // Free slots are never read: whatever they hold, the body loads.
    MatchState loose = body;
    // The leading 0 keeps the slot free, while the rest is far outside what a live shot may hold,
    // such as an owner of 200.
    for (Shot& s : loose.shots) if (!s.active) s = Shot{0, 200, {1, 2}, INT32_MIN, INT32_MAX, 9999, -9999, -5};
    for (Voice& v : loose.sound.voices) if (!v.active) v = Voice{0, 99, 99, 7, -5, 1, 0xFFFF, 999};
    // Comes last, because a successful load replaces the match that the refused ones were compared
    // with.
    EXPECT_TRUE(frontend::load_state(frontend, formats::with_match(good, loose)));
}

// Everything the game saves loads again, at every frame of a long bot match,
// and a loaded state plays on exactly as the saved match did.
TEST_F(Validation, EverySavedMomentLoadsAndPlaysOnIdentically) {
    attach();
    ASSERT_TRUE(frontend::start(frontend));
    // The pads of every frame: inputs[k] is what was held during frame k + 1, and fingerprints
    // below uses the same index.
    std::vector<std::array<frontend::PadMask, frontend::pad_count>> inputs;
    struct Moment {
        std::vector<std::uint8_t> state;
        // Frames played when the state was saved, which is also the index of the next frame's
        // input. A state saved after frame 98 has 98 here and goes on with inputs[98], the pads of
        // frame 99.
        size_t frame;
    };
    std::vector<Moment> moments;
    std::vector<frontend::StreamFingerprints> fingerprints;  // per frame
    int countdown_moments = 0;
    play::Players bots = play::all_bots();
    play::play_match(frontend, bots, 7000, [&](const play::PlayedFrame& f) {
        inputs.push_back({f.pads[0], f.pads[1], f.pads[2], f.pads[3]});
        // Loads the state into the running match it was just saved from. The match goes on from
        // the loaded state, so the recording itself passes through a load on every frame.
        EXPECT_TRUE(frontend::load_state(frontend, *f.state)) << "frame " << f.number;
        fingerprints.push_back(frontend::frame_fingerprints(frontend, *f.state));
        const bool in_countdown = f.after.round_over == 1;
        // Keeps frames 1, 98, 195 and so on for replay. Countdowns are short beside the whole
        // match, so they are sampled more densely, at every 13th frame.
        if ((f.number - 1) % 97 == 0 || (in_countdown && (f.number - 1) % 13 == 0)) {
            moments.push_back({*f.state, inputs.size()});
            countdown_moments += in_countdown;
        }
        // Stops the match at the first failure instead of reporting thousands that follow from it.
        return !::testing::Test::HasFailure();
    });
    // Fails if the match ended early, since the replays below rely on a full recording.
    ASSERT_EQ(inputs.size(), 7000u);
    EXPECT_GE(countdown_moments, 10) << "the match must include round-over countdowns";

    // Each load jumps the same frontend to another moment, so anything left over from the previous
    // replay would show up as a difference.
    for (const Moment& moment : moments) {
        ASSERT_TRUE(frontend::load_state(frontend, moment.state));
        // Replays up to 60 frames, cut off at the end of the recording: the moment at frame 6985
        // has only 15 left.
        for (size_t k = moment.frame; k < std::min(moment.frame + 60, inputs.size()); ++k) {
            // Recorded pads are used instead of the bots, whose own memory is not part of a
            // savestate.
            frontend::PadMask pads[frontend::pad_count] = {inputs[k][0], inputs[k][1], inputs[k][2], inputs[k][3]};
            frontend::run_frame(frontend, pads);
            // An assertion, because once one frame differs the later ones tell nothing new.
            ASSERT_EQ(frontend::frame_fingerprints(frontend, frontend::save_state(frontend)), fingerprints[k])
                << "frame " << k + 1;
        }
    }
}

}  // namespace
}  // namespace larkspin
