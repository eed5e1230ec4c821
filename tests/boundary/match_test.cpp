// Whole matches through the real library: bots on every pad, several rounds.
#include <gtest/gtest.h>

#include <sstream>

#include "fresh_core.h"
#include "frontend/fingerprint.h"
#include "play/match.h"
#include "sim/match_events.h"

namespace larkspin {
namespace {

// What one run leaves behind for comparison: fingerprints for each frame, the pads that were
// played, and counts showing that the match had some action in it.
struct Trace {
    std::vector<frontend::StreamFingerprints> frames;
    formats::ScriptRecorder inputs;
    int rounds_won = 0, knock_downs = 0;
    int third_hits = 0;  // knock-downs that came with the third hit since the robot's hearts were filled
};

// Plays frames on a fresh core with these players.
Trace play(int frames, play::Players players) {
    // A new private copy for each call, so two runs share no library state and equal traces can't
    // come from leftovers.
    frontend::Frontend frontend;
    std::string error;
    EXPECT_TRUE(testing::attach_fresh(frontend, error)) << error;
    EXPECT_TRUE(frontend::start(frontend));
    Trace trace;
    int hits_since_filled[player_count] = {};
    play::play_match(frontend, players, frames, [&](const play::PlayedFrame& f) {
        formats::record(trace.inputs, f.pads);
        const MatchEvents events = match_events(f.before, f.after);
        trace.rounds_won += events.round_won;
        trace.knock_downs += events.knock_downs();
        for (int p = 0; p < player_count; ++p) {
            // Hearts going up means a refill, so the count restarts before this frame's hits are
            // added. Hits counted 1, 2 and 3 with the knock-down on the third add to third_hits; a
            // knock-down on the second or fourth doesn't.
            if (f.after.robots[p].hearts > f.before.robots[p].hearts) hits_since_filled[p] = 0;
            hits_since_filled[p] += events.hit[p];
            trace.third_hits += events.knocked_down[p] && hits_since_filled[p] == 3;
        }
        trace.frames.push_back(frontend::frame_fingerprints(frontend, *f.state));
        return true;
    });
    frontend::detach(frontend);
    return trace;
}

TEST(Match, BotMatchesAreDeterministicAndReplayFromTheirScript) {
    const int frames = 7000;  // long enough for two won rounds
    const Trace first = play(frames, play::all_bots());
    // Without this, two runs that both stopped early would still compare equal.
    ASSERT_EQ(first.frames.size(), std::size_t{frames});
    EXPECT_GE(first.rounds_won, 2);
    EXPECT_GE(first.knock_downs, 4);
    EXPECT_EQ(first.third_hits, first.knock_downs) << "the knocking-down hit is the third since hearts were filled";

    const Trace second = play(frames, play::all_bots());
    EXPECT_EQ(first.frames, second.frames);

    // The recorded pads go through the text form and back, so writing and parsing a script are
    // tested along with the replay.
    std::ostringstream text;
    formats::write_script(text, first.inputs.script);
    std::istringstream back(text.str());
    formats::InputScript script;
    std::string error;
    ASSERT_TRUE(formats::parse_script(back, script, error)) << error;
    // No bots sit here: the script alone has to bring back every frame's state, picture and sound.
    play::Players replayer;
    replayer.script = &script;
    const Trace replay = play(frames, replayer);
    EXPECT_EQ(first.frames, replay.frames);
}

// Each pad, frame by frame: the movie's while it lasts (bots included), then
// a bot's on its seat, else the script's, else the person's.
TEST(Match, EachPadComesFromTheMovieThenItsBotThenTheScriptOrThePerson) {
    frontend::Frontend frontend;
    std::string error;
    ASSERT_TRUE(testing::attach_fresh(frontend, error)) << error;
    ASSERT_TRUE(frontend::start(frontend));
    // A copy of the state is all that choosing pads needs, so the core can be detached before the
    // cases run.
    const MatchState match = formats::match_in(frontend::save_state(frontend));
    frontend::detach(frontend);

    // The values tell the sources apart: 1 to 8 come from the movie, 9 to 12 from the person, 16
    // to 128 from the script. The movie covers frames 0 and 1 only.
    const play::FramePads movie[] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    const formats::InputScript script{{{3, {16, 32, 64, 128}}}};  // frames 0 to 2
    play::Players players;
    players.movie = movie;
    players.bot[1] = true;
    const frontend::PadMask person[frontend::pad_count] = {9, 10, 11, 12};
    std::copy(std::begin(person), std::end(person), players.held);
    bots::BotMemory memory{};
    // The expected bot pad is worked out from zeroed memory, on the same match and seat as in the
    // cases.
    const frontend::PadMask bot = bots::bot_pad(match, 1, memory);

    // At frame 2 the movie is over: with a script, seat 1 gets the bot's pad in place of the
    // script's 32, and without one in place of the person's 10.
    struct Case {
        std::uint64_t frame;
        bool scripted;
        play::FramePads pads;
    } cases[] = {
        {0, true, {1, 2, 3, 4}},
        {1, false, {5, 6, 7, 8}},
        {2, true, {16, bot, 64, 128}},
        {2, false, {9, bot, 11, 12}},
        {3, true, {0, bot, 0, 0}},  // past the script's end: nothing held
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "frame " << c.frame << (c.scripted ? " with a script" : " held"));
        players.script = c.scripted ? &script : nullptr;
        // Cleared for each case, so that the bot decides from the same memory as the expected pad,
        // whatever earlier cases left there.
        players.memory[1] = {};
        frontend::PadMask pads[frontend::pad_count];
        play::choose_pads(players, c.frame, match, pads);
        EXPECT_EQ(play::FramePads({pads[0], pads[1], pads[2], pads[3]}), c.pads);
    }
}

}  // namespace
}  // namespace larkspin
