// Whole matches through the real library: bots on every pad, several rounds.
#include <gtest/gtest.h>

#include <sstream>

#include "fresh_core.h"
#include "frontend/fingerprint.h"
#include "host/bot_match.h"
#include "sim/match_events.h"

namespace larkspin {
namespace {

struct Trace {
    std::vector<frontend::StreamFingerprints> frames;
    host::ScriptRecorder inputs;
    int rounds_won = 0, knock_downs = 0;
    int third_hits = 0;  // knock-downs that came with the third hit since the robot's hearts were filled
};

// Plays frames on a fresh core with these players.
Trace play(int frames, host::Players players) {
    frontend::Frontend frontend;
    std::string error;
    EXPECT_TRUE(testing::attach_fresh(frontend, error)) << error;
    EXPECT_TRUE(frontend::start(frontend));
    Trace trace;
    int hits_since_filled[player_count] = {};
    host::play_match(frontend, players, frames, [&](const host::PlayedFrame& f) {
        host::record(trace.inputs, f.pads);
        const MatchEvents events = match_events(f.before, f.after);
        trace.rounds_won += events.round_won;
        trace.knock_downs += events.knock_downs();
        for (int p = 0; p < player_count; ++p) {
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
    const Trace first = play(frames, host::all_bots());
    ASSERT_EQ(first.frames.size(), std::size_t{frames});
    EXPECT_GE(first.rounds_won, 2);
    EXPECT_GE(first.knock_downs, 4);
    EXPECT_EQ(first.third_hits, first.knock_downs) << "the knocking-down hit is the third since hearts were filled";

    const Trace second = play(frames, host::all_bots());
    EXPECT_EQ(first.frames, second.frames);

    std::ostringstream text;
    host::write_script(text, first.inputs.script);
    std::istringstream back(text.str());
    host::InputScript script;
    std::string error;
    ASSERT_TRUE(host::parse_script(back, script, error)) << error;
    host::Players replayer;
    replayer.script = &script;
    const Trace replay = play(frames, replayer);
    EXPECT_EQ(first.frames, replay.frames);
}

}  // namespace
}  // namespace larkspin
