// The golden match: a recorded input script of a 6000-frame bot match, played
// through the real library and fingerprinted frame by frame against the
// fingerprints recorded from the straightforward first version of the
// renderer and mixer. Making a frame faster, or building for another
// processor, must not change one byte of the state, the picture or the sound.
//
// Both are files in tests/golden/, and one command replays the match outside
// this test:
//
//     larkspin-host --script tests/golden/bot-match.script --frames 6000 --hash
//
// prints exactly the lines of bot-match.hashes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fresh_core.h"
#include "frontend/fingerprint.h"
#include "host/user_files.h"
#include "play/match.h"
#include "sim/match_events.h"

namespace larkspin {
namespace {

const std::string golden_dir = LARKSPIN_GOLDEN_DIR;

// The fingerprint lines of a hashes file: one per frame, then the running one.
struct GoldenRun {
    std::vector<frontend::StreamFingerprints> frames;
    frontend::StreamFingerprints running;
};

GoldenRun read_golden(const std::string& path) {
    GoldenRun golden;
    std::ifstream in(path);
    std::string line;
    frontend::StreamFingerprints f;
    while (std::getline(in, line)) {
        if (frontend::parse_fingerprint_line(line, "frame " + std::to_string(golden.frames.size() + 1), f)) {
            golden.frames.push_back(f);
        }
        if (frontend::parse_fingerprint_line(line, "running", f)) golden.running = f;
    }
    return golden;
}

// The first stream that differs between two frames' fingerprints, or null.
const char* first_difference(const frontend::StreamFingerprints& want, const frontend::StreamFingerprints& got) {
    if (want.state != got.state) return "state";
    if (want.video != got.video) return "video";
    if (want.audio != got.audio) return "audio";
    return nullptr;
}

class GoldenMatch : public testing::FreshCore {};

TEST_F(GoldenMatch, RecordedScriptGivesTheRecordedStateVideoAndAudio) {
    const GoldenRun golden = read_golden(golden_dir + "/bot-match.hashes");
    ASSERT_EQ(golden.frames.size(), 6000u) << "bot-match.hashes holds a fingerprint line per frame";
    formats::InputScript script;
    std::string error;
    ASSERT_TRUE(host::read_script_file(golden_dir + "/bot-match.script", script, error)) << error;

    attach();
    ASSERT_TRUE(frontend::start(frontend));
    play::Players players;
    players.script = &script;
    frontend::StreamFingerprints running;
    int rounds_won = 0, knock_downs = 0, hits = 0, loud_frames = 0;
    std::string first_wrong;
    const long played = play::play_match(frontend, players, long(golden.frames.size()), [&](const play::PlayedFrame& f) {
        const frontend::StreamFingerprints now = frontend::frame_fingerprints(frontend, *f.state);
        frontend::fold(running, now);
        const frontend::StreamFingerprints& want = golden.frames[f.number - 1];
        if (const char* stream = first_difference(want, now); stream != nullptr && first_wrong.empty()) {
            first_wrong = "frame " + std::to_string(f.number) + ": " + stream + " differs\n  want " +
                          frontend::fingerprint_line("", want) + "\n  got  " + frontend::fingerprint_line("", now);
        }
        const MatchEvents events = match_events(f.before, f.after);
        rounds_won += events.round_won;
        knock_downs += events.knock_downs();
        hits += events.hits();
        bool loud = false;
        for (std::int16_t sample : frontend.audio) loud = loud || sample != 0;
        loud_frames += loud;
        return true;
    });
    ASSERT_EQ(played, 6000);
    EXPECT_EQ(first_wrong, "") << "replay with larkspin-host --script tests/golden/bot-match.script --hash";
    EXPECT_EQ(running, golden.running);

    // What the match goes through, so that the recording keeps meaning something.
    EXPECT_GE(rounds_won, 2);
    EXPECT_GE(knock_downs, 10);
    EXPECT_GE(hits, 3 * knock_downs) << "three hearts lost to every knock-down";
    EXPECT_GT(loud_frames, 6000 / 4);
}

}  // namespace
}  // namespace larkspin
