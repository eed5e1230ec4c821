// Whole matches through the real library: bots on every pad, several rounds.
#include <gtest/gtest.h>

#include <sstream>

#include "boundary.h"
#include "host/bot.h"
#include "host/hash.h"
#include "host/input_script.h"
#include "host/savestate_body.h"

namespace larkspin {
namespace {

struct Trace {
    // Three entries per frame in that order, so frame i starts at 3 * i and 7000 frames give 21000
    // entries.
    std::vector<std::uint64_t> hashes;  // state, video and audio of every frame
    host::ScriptRecorder inputs;
    int rounds_won = 0, knock_downs = 0;
};

// Plays frames with bots on every pad, or replays a script when one is given.
Trace play(int frames, const host::InputScript* script = nullptr) {
    // Each call attaches a fresh copy of the core, so nothing static carries over from an earlier
    // play.
    host::Frontend frontend;
    frontend.options.echo_log = false;
    std::string error;
    EXPECT_TRUE(host::attach(frontend, host::default_core_path(), error, true)) << error;
    EXPECT_TRUE(host::start(frontend));
    Trace trace;
    host::BotMemory memory[host::pad_count];
    // All zero for the first frame, as no state has been saved yet. After that the bots decide
    // from the state the previous frame left.
    MatchState match{};
    for (int i = 0; i < frames; ++i) {
        host::PadMask pads[host::pad_count];
        if (script) {
            host::pads_at(*script, i, pads);
        } else {
            for (int p = 0; p < host::pad_count; ++p) pads[p] = host::bot_pad(match, p, memory[p]);
        }
        // Recorded on replays too, though only the script of the first play is used.
        host::record(trace.inputs, pads);
        host::run_frame(frontend, pads);
        const auto state = host::save_state(frontend);
        const MatchState now = host::match_in(state);
        // Counts the change from running to over, not each frame of the countdown. Knock-downs are
        // counted the same way, when down_timer leaves 0.
        trace.rounds_won += now.round_over && !match.round_over;
        for (int p = 0; p < player_count; ++p) {
            trace.knock_downs += now.robots[p].down_timer > 0 && match.robots[p].down_timer == 0;
        }
        match = now;
        trace.hashes.push_back(host::fingerprint(state.data(), state.size()));
        trace.hashes.push_back(host::fingerprint(frontend.video.data(), frontend.video.size() * 4));
        trace.hashes.push_back(host::fingerprint(frontend.audio.data(), frontend.audio.size() * 2));
    }
    host::detach(frontend);
    return trace;
}

TEST(Match, BotMatchesAreDeterministicAndReplayFromTheirScript) {
    const int frames = 7000;  // long enough for two won rounds
    const Trace first = play(frames);
    EXPECT_GE(first.rounds_won, 2);
    EXPECT_GE(first.knock_downs, 4);

    const Trace second = play(frames);
    EXPECT_EQ(first.hashes, second.hashes);

    // The script goes through its text form and back, so a loss in writing or parsing would change
    // the replay's hashes.
    std::ostringstream text;
    host::write_script(text, first.inputs.script);
    std::istringstream back(text.str());
    host::InputScript script;
    std::string error;
    ASSERT_TRUE(host::parse_script(back, script, error)) << error;
    // No bot runs here: equal hashes show that the pads alone reproduce the match.
    const Trace replay = play(frames, &script);
    EXPECT_EQ(first.hashes, replay.hashes);
}

}  // namespace
}  // namespace larkspin
