// larkspin-host as a user runs it: scripts in, WAV, recordings and savestates out.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/savestate.h"
#include "frontend/fingerprint.h"
#include "formats/input_script.h"
#include "host/user_files.h"

namespace {

// The process id in the name keeps test processes that run side by side from sharing files. Within
// one process the same name gives the same path, so a test that needs a file of its own must pick
// a name no other test uses.
std::string temp(const std::string& name) { return ::testing::TempDir() + "larkspin_" + std::to_string(getpid()) + "_" + name; }

// The stream is a temporary, so it is flushed and closed by the end of the statement and a host
// started next sees the whole text. The length comes from the string, so embedded NUL bytes are
// written too.
void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Reads bytes unchanged, NULs included. A file that cannot be opened gives an empty string, not an
// error.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the host with arguments; returns its exit status and keeps stdout.
int host(const std::string& args, std::string* out = nullptr) {
    const std::string log = temp("stdout.txt");
    // The arguments pass through the shell unquoted, so it splits them at spaces. Standard error
    // is sent to the log after standard output has been, which puts both in the one file and lets
    // tests look for error messages in out.
    const int status = std::system((std::string(LARKSPIN_HOST) + " " + args + " >" + log + " 2>&1").c_str());
    // Each call overwrites the same log, so the text has to be picked up before the next run.
    if (out) *out = read(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The fingerprints of larkspin-host --hash's lines "frame 1 ...", "frame 2 ...", in order.
std::vector<frontend::StreamFingerprints> frame_lines(const std::string& out) {
    std::vector<frontend::StreamFingerprints> frames;
    std::istringstream lines(out);
    std::string line;
    frontend::StreamFingerprints f;
    while (std::getline(lines, line)) {
        // The label wanted next comes from how many frames were accepted so far. Other lines are
        // skipped, but a missing frame also stops the count: without "frame 3" the label stays
        // there and later frames are dropped, which the callers' size checks reveal.
        const std::string label = "frame " + std::to_string(frames.size() + 1);
        if (frontend::parse_fingerprint_line(line, label, f)) frames.push_back(f);
    }
    return frames;
}

// The columns are the four pads' button masks, one bit per libretro button id. U is 1 << 4 and A
// is 1 << 8, so UA prints 16 + 256 = 272; BD prints 1 + 32 = 33, and RRR sets the bit of R once,
// 128. The script covers 2 + 1 frames, so the fourth prints zeros. A core path that does not exist
// must not matter here.
TEST(HostCli, PrintPadsGivesTheScriptsPadsFrameByFrame) {
    const std::string script = temp("pads.txt");
    write(script, "2 R - UA -\r\n# then\n1 - BD - RRR # end\n");
    std::string out;
    ASSERT_EQ(host("--script " + script + " --frames 4 --print-pads --core /nonexistent", &out), 0);
    EXPECT_EQ(out, "128 0 272 0\n128 0 272 0\n0 33 0 128\n0 0 0 0\n");
}

// A number of --print-layout's JSON object, -1 when the key is missing.
long layout_number(const std::string& json, const std::string& key) {
    // The closing quote and colon are part of the search, so "version" does not match
    // "version_offset".
    const std::size_t at = json.find("\"" + key + "\": ");
    // The 4 covers the two quotes, the colon and the space around the key. std::stol then reads up
    // to the first character that is not part of the number, so this suits numeric values only.
    return at == std::string::npos ? -1 : std::stol(json.substr(at + key.size() + 4));
}

// The layout other languages read: the header's words and the frame counter
// where a savestate written after 7 frames holds them.
TEST(HostCli, PrintLayoutGivesWhereASavestateHoldsItsWords) {
    const std::string saved = temp("seven.state");
    std::string json;
    ASSERT_EQ(host("--print-layout", &json), 0);
    ASSERT_EQ(host("--frames 7 --save-state " + saved), 0);
    const std::string state = read(saved);
    // Fatal on a mismatch, because the checks below index into state with offsets taken from the
    // JSON.
    ASSERT_EQ(layout_number(json, "savestate_size"), long(state.size())) << json;
    EXPECT_EQ(layout_number(json, "header_size"), long(larkspin::savestate_header_size));
    // Copies four bytes out at the offset the JSON gives for key. memcpy works at any alignment,
    // and the value is read in the byte order of the machine running the test.
    auto word = [&](const std::string& key) {
        std::uint32_t value = 0;
        std::memcpy(&value, state.data() + layout_number(json, key), sizeof value);
        return long(value);
    };
    EXPECT_NE(json.find("\"magic\": \"" + state.substr(layout_number(json, "magic_offset"), 4) + "\""),
              std::string::npos) << json;
    EXPECT_EQ(word("version_offset"), layout_number(json, "version"));
    EXPECT_EQ(word("body_size_offset"), layout_number(json, "body_size"));
    // Header and body together must account for every byte of the file, with nothing between or
    // after them.
    EXPECT_EQ(layout_number(json, "body_size") + layout_number(json, "header_size"), long(state.size()));
    EXPECT_EQ(word("frame_offset"), 7);
}

// The script is 9 idle frames, 1 frame of Fire and 5 idle ones, 15 in all. Each frame is 800
// stereo sample pairs, so the shot's frame starts at value 9 * 800 * 2 = 14400 of the interleaved
// data.
TEST(HostCli, WavHasTheShotOnTheFrameItWasFired) {
    const std::string script = temp("fire.txt"), wav = temp("fire.wav");
    write(script, "9 - - - -\n1 A - - -\n5 - - - -\n");
    ASSERT_EQ(host("--script " + script + " --frames 15 --wav " + wav), 0);

    // libsndfile wants the format field zero when it opens an ordinary file for reading, hence the
    // cleared struct.
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(info.frames, 15 * 800);
    // info.frames counts left and right pairs, so the buffer needs two shorts for each: 12000
    // pairs make 24000 values.
    std::vector<short> samples(info.frames * 2);
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    // ASSERT ends the test at the first sample that is not silent, instead of reporting up to
    // 14400 failures.
    for (int i = 0; i < 9 * 800 * 2; ++i) ASSERT_EQ(samples[i], 0) << "silent before the shot, sample " << i;
    // Player 1's Fire, panned left: (-2700, -900) at its first sample.
    EXPECT_EQ(samples[9 * 800 * 2], -2700);
    EXPECT_EQ(samples[9 * 800 * 2 + 1], -900);
}

TEST(HostCli, RecordedBotRunsReplayAndSavestatesCarryOn) {
    const std::string recorded = temp("bots.txt"), saved = temp("mid.state");
    std::string bots, replay, first_half, second_half;
    // One run yields three things to compare with: the hashes of all 1200 frames, the pads the
    // bots pressed, and the state after frame 600.
    ASSERT_EQ(host("--bots all --frames 1200 --record " + recorded + " --hash --save-state " + saved +
                       " --save-frame 600",
                   &bots),
              0);
    ASSERT_EQ(host("--script " + recorded + " --frames 1200 --hash", &replay), 0);
    // Compares the complete output, so any extra line printed by only one of the runs fails the
    // test as well.
    EXPECT_EQ(bots, replay);

    // Frames 601..1200 from the saved state, with the script's second half
    // (read and written again by the host's own script codec).
    formats::InputScript whole_script;
    std::string error;
    ASSERT_TRUE(host::read_script_file(recorded, whole_script, error)) << error;
    formats::ScriptRecorder rest;
    // pads_at counts frames from 0 while the hash lines count from 1, so indexes 600 to 1199 are
    // the frames labelled 601 to 1200.
    for (int frame = 600; frame < 1200; ++frame) {
        frontend::PadMask pads[frontend::pad_count];
        formats::pads_at(whole_script, frame, pads);
        formats::record(rest, pads);
    }
    const std::string tail_script = temp("tail.txt");
    std::ofstream tail(tail_script);
    formats::write_script(tail, rest.script);
    // Closing flushes the script to disk; the host below would otherwise read a file that may
    // still be incomplete.
    tail.close();
    ASSERT_EQ(host("--load-state " + saved + " --script " + tail_script + " --frames 600 --hash", &second_half), 0);
    // Same hashes as frames 601..1200 of the whole run, renumbered from 1.
    const std::vector<frontend::StreamFingerprints> a = frame_lines(bots), b = frame_lines(second_half);
    // Both sizes are checked first because std::equal reads 600 entries from a.begin() + 600
    // without checking that they exist.
    ASSERT_EQ(a.size(), 1200u);
    ASSERT_EQ(b.size(), 600u);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin() + 600));
}

// A movie plays back as the run that wrote it, writes itself again byte for
// byte, and hands over to the script (counted from its first frame) and the
// bots (afresh, as after a load) past its end.
TEST(HostCli, ReplaysAMovieFrameByFrameAndPlaysOnPastItsEnd) {
    const std::string script = temp("replay.txt"), movie = temp("replay.bsv"), again = temp("again.bsv"),
                      mid = temp("replay_mid.state"), sequel = temp("sequel.bsv");
    std::string whole, replayed, scripted_on, bots_from_mid, sequel_replayed, bots_on;
    // The reference run: 400 frames of bot play whose recorded pads drive the runs below.
    ASSERT_EQ(host("--bots all --frames 400 --record " + script + " --hash", &whole), 0);
    // Plays only the first half of the script. Without --save-frame the state is taken at the end
    // of the run, so mid holds the match after frame 200, exactly where the movie stops.
    ASSERT_EQ(host("--script " + script + " --frames 200 --bsv " + movie + " --save-state " + mid), 0);

    // No --frames here, so the length must come from the movie. Writing a second movie during the
    // replay allows the byte comparison below.
    ASSERT_EQ(host("--replay " + movie + " --hash --bsv " + again, &replayed), 0);
    const std::vector<frontend::StreamFingerprints> all = frame_lines(whole), first = frame_lines(replayed);
    ASSERT_EQ(all.size(), 400u);
    ASSERT_EQ(first.size(), 200u) << "a replay runs the movie's frames unless told otherwise";
    EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin()));
    EXPECT_EQ(read(again), read(movie));

    // The movie supplies frames 1 to 200 and the script frames 201 to 400. The script's position
    // advances during the movie too; if it started at its first line when the movie ended, the
    // second half would differ from the reference.
    ASSERT_EQ(host("--replay " + movie + " --script " + script + " --frames 400 --hash", &scripted_on), 0);
    EXPECT_EQ(frame_lines(scripted_on), all);

    // A movie that starts from a loaded match, and bots playing on after one.
    ASSERT_EQ(host("--load-state " + mid + " --bots all --frames 100 --hash --bsv " + sequel, &bots_from_mid), 0);
    ASSERT_EQ(host("--replay " + sequel + " --hash", &sequel_replayed), 0);
    EXPECT_EQ(frame_lines(sequel_replayed), frame_lines(bots_from_mid));
    // 200 movie frames, then 100 played by bots. They have to match the run started from mid,
    // since in both cases the bots begin without memory of the earlier frames.
    ASSERT_EQ(host("--replay " + movie + " --bots all --frames 300 --hash", &bots_on), 0);
    const std::vector<frontend::StreamFingerprints> on = frame_lines(bots_on), after_mid = frame_lines(bots_from_mid);
    ASSERT_EQ(on.size(), 300u);
    EXPECT_TRUE(std::equal(on.begin(), on.begin() + 200, all.begin()));
    // Entry 200 of this run is its frame 201 and is compared with frame 1 after the load.
    EXPECT_TRUE(std::equal(on.begin() + 200, on.end(), after_mid.begin()));
}

// True when the file can be opened for reading, so an output that was created but left empty
// counts as existing.
bool exists(const std::string& path) { return std::ifstream(path).good(); }

// A mistake in the command line or in a file given to the host: exit code 2,
// a message saying what is wrong, and none of the outputs written.
TEST(HostCli, RefusesBadInputWithAReasonBeforeWritingAnything) {
    const std::string bad_script = temp("bad.txt"), junk = temp("junk.state"), empty = temp("empty.state");
    write(bad_script, "10 - - - -\n3 Q - - -\n");
    // Junk of exactly the right size, so that a check of the length alone would not catch it.
    write(junk, std::string(larkspin::savestate_size, 'x'));
    write(empty, "");
    // RetroArch's wrappers (formats/state_container.h) around bad contents.
    const std::string end_block("END \0\0\0\0", 8), size = {static_cast<char>(larkspin::savestate_size & 0xff),
                                                             static_cast<char>(larkspin::savestate_size >> 8), 0, 0};
    // A block is its tag, its length, the data, and zeros up to a multiple of 8. For 13 bytes the
    // padding is (8 - 5) % 8 = 3; the outer % 8 turns 8 into 0 when the data already fits.
    const std::string junk_block = "MEM " + size + std::string(larkspin::savestate_size, 'x') +
                                   std::string((8 - larkspin::savestate_size % 8) % 8, '\0');
    const std::string no_mem = temp("no_mem.state"), wrapped_junk = temp("wrapped_junk.state"),
                      other_magic = temp("other_magic.state"), rzip_garbage = temp("rzip_garbage.state");
    // The lengths are passed explicitly where a literal is followed by or contains NUL bytes. This
    // container goes straight to its end block, so there is no state to hand to the core.
    write(no_mem, std::string("RASTATE\x01", 8) + end_block);
    write(wrapped_junk, std::string("RASTATE\x01", 8) + junk_block + end_block);
    // Differs from the container above only in its eighth byte, and the expected message is the
    // core's refusal, not a complaint about a container.
    write(other_magic, std::string("RASTATE\x02", 8) + junk_block + end_block);
    // 28 is the literal's full length, needed because of its NUL bytes. The chunk named in the
    // expected message starts at byte 20: four bytes giving the length 4, then "junk", so 20 + 4 +
    // 4 = 28.
    write(rzip_garbage, std::string("#RZIPv\x01#\0\0\2\0\x64\0\0\0\0\0\0\0\4\0\0\0junk", 28));
#ifdef LARKSPIN_ZLIB
    // The expected reason is chosen when the test is compiled, so LARKSPIN_ZLIB must be set the
    // same way for the test and for the host it runs.
    const std::string rzip_garbage_says = "not a zlib stream (incorrect header check)";
#else
    const std::string rzip_garbage_says = "a compressed state needs zlib, which this build lacks";
#endif
    // Movies: a good one, and damaged ones made from it.
    const std::string good_movie = temp("good.bsv");
    ASSERT_EQ(host("--bots all --frames 30 --bsv " + good_movie), 0);
    const std::string movie = read(good_movie);
    // Where the pads' answers begin, after the 16-byte header and the start state.
    const std::size_t answers_at = 16 + larkspin::savestate_size;
    ASSERT_GT(movie.size(), answers_at + 100);
    std::string state_past_end = movie, huge_state = movie, button_two = movie, junk_state = movie;
    // Byte 13 is the second byte of the little-endian state size, so the claim becomes 0xff00 plus
    // the old low byte, at least 65280, which is more than the file holds.
    state_past_end[13] = '\xff';
    // Byte 14 is the third byte of that size and adds 0x110000, or 1114112. That passes the
    // 1048576 limit, so the message is about the limit and not about the end of the file.
    huge_state[14] = '\x11';
    // The first answer's low byte becomes 2 or 3, so it changes whatever was there and is neither
    // 0 nor 1.
    button_two[answers_at] = button_two[answers_at] == 0 ? 2 : 3;
    // The replacement has the same length, which leaves the header and the answers intact and only
    // the core able to object.
    junk_state.replace(16, larkspin::savestate_size, larkspin::savestate_size, 'x');
    // The two cuts at the end differ: one byte less splits the last two-byte answer, while two
    // bytes less leaves whole answers but one too few for frame 30.
    const struct {
        std::string name, bytes;
    } movies[] = {
        {"short.bsv", movie.substr(0, 10)},
        {"magic.bsv", "BSV2" + movie.substr(4)},
        {"past_end.bsv", state_past_end},
        {"huge.bsv", huge_state},
        {"half_answer.bsv", movie.substr(0, movie.size() - 1)},
        {"half_frame.bsv", movie.substr(0, movie.size() - 2)},
        {"two.bsv", button_two},
        {"junk.bsv", junk_state},
    };
    for (const auto& m : movies) {
        std::ofstream(temp(m.name), std::ios::binary) << m.bytes;
    }
    // All cases name the same four outputs, so one that a bad run creates also fails the cases
    // after it.
    const std::string wav = temp("out.wav"), bsv = temp("out.bsv"), record = temp("out.txt"),
                      saved = temp("out.state");
    // says is the whole message after the program's name. /dev/zero never ends, so those cases
    // finish only if the host stops reading at its limit. With --replay and no --frames the last
    // frame is the movie's, 30, which makes 31 too late.
    const struct {
        std::string args, says;
    } cases[] = {
        {"--script " + bad_script, bad_script + ": line 2: 'Q' is not '-' or letters from UDLRAB"},
        {"--script " + temp("missing.txt"), "cannot read " + temp("missing.txt")},
        {"--load-state " + junk, "the core refused the savestate in " + junk},
        {"--load-state " + empty, "the core refused the savestate in " + empty},
        {"--load-state /dev/zero", "/dev/zero is larger than 1048576 bytes"},
        {"--load-state " + no_mem, no_mem + ": the RASTATE container holds no MEM block"},
        {"--load-state " + wrapped_junk, "the core refused the savestate in " + wrapped_junk},
        {"--load-state " + other_magic, "the core refused the savestate in " + other_magic},
        {"--load-state " + rzip_garbage, rzip_garbage + ": rzip chunk at byte 20: " + rzip_garbage_says},
        {"--replay " + temp("short.bsv"), temp("short.bsv") + ": not a BSV1 movie: 10 bytes, less than its 16-byte header"},
        {"--replay " + temp("magic.bsv"), temp("magic.bsv") + ": not a BSV1 movie: it does not start with \"BSV1\""},
        {"--replay " + temp("past_end.bsv"), temp("past_end.bsv") + ": the movie's savestate (" +
                                                 std::to_string(0xff00 | (larkspin::savestate_size & 0xff)) +
                                                 " bytes) runs past the end of the file"},
        {"--replay " + temp("huge.bsv"), temp("huge.bsv") + ": the movie's savestate claims " +
                                             std::to_string(0x110000 + larkspin::savestate_size) +
                                             " bytes, more than 1048576"},
        {"--replay " + temp("half_answer.bsv"),
         temp("half_answer.bsv") + ": the movie ends inside an answer: its last byte is half of one"},
        {"--replay " + temp("half_frame.bsv"), temp("half_frame.bsv") + ": the movie ends inside frame 30 of the movie"},
        {"--replay " + temp("two.bsv"), temp("two.bsv") + ": the answers of frame 1 of the movie are not a RetroPad's buttons"},
        {"--replay " + temp("junk.bsv"), temp("junk.bsv") + ": the core refuses the movie's savestate"},
        {"--replay " + temp("missing.bsv"), "cannot read " + temp("missing.bsv")},
        {"--replay /dev/zero", "/dev/zero is larger than 16777216 bytes"},
        {"--replay " + good_movie + " --load-state " + junk,
         "--replay starts from the movie's savestate; leave out --load-state"},
        {"--replay " + good_movie + " --png-frame 31 --png " + temp("late.png"),
         "--png-frame 31 is past the last frame (--frames 30)"},
        {"--print-pads --bots 2", "--print-pads prints a script's pads; bots need a match to play"},
        {"--frames many", "--frames takes a whole number from 0, not 'many'"},
        {"--frames 10 --save-frame 50", "--save-frame 50 is past the last frame (--frames 10)"},
        {"--frames 10 --save-frame 5 --bsv " + bsv, "--save-frame needs --save-state FILE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        std::string args = c.args + " --wav " + wav + " --bsv " + bsv + " --record " + record;
        // The last case tests a missing --save-state, so it must not be given one. The space after
        // 5 matters: without it "--save-frame 50" would match as well.
        if (c.args.find("--save-frame 5 ") == std::string::npos) args += " --save-state " + saved;
        EXPECT_EQ(host(args, &out), 2);
        // The line break at the end makes the message match in full, so extra words after it fail.
        EXPECT_NE(out.find("larkspin-host: " + c.says + "\n"), std::string::npos) << out;
        for (const std::string& output : {wav, bsv, record, saved}) EXPECT_FALSE(exists(output)) << output;
    }
}

// When one output fails the run stops, says so, and still closes the others:
// the movie holds every frame played up to then.
TEST(HostCli, AFailingOutputStillClosesTheOthers) {
    const std::string wav = temp("limited.wav"), bsv = temp("limited.bsv"), whole = temp("whole.bsv");
    // An unlimited run of the same match, to compare the interrupted movie with.
    ASSERT_EQ(host("--bots all --frames 300 --bsv " + whole), 0);
    // Files may not grow past 64 KiB: the WAV (3200 bytes a frame) breaks within 20 frames.
    const std::string limited = "sh -c 'trap \"\" XFSZ; ulimit -f 64; exec \"$0\" \"$@\"' ";
    std::string out;
    // The host's path becomes $0 of the sh script and the options become "$@", so exec replaces
    // the shell with the host, which inherits the limit. The ignored XFSZ signal stays ignored
    // across exec, so an oversized write returns an error instead of killing the process.
    const std::string command = limited + LARKSPIN_HOST + " --bots all --frames 300 --wav " + wav + " --bsv " + bsv;
    const int status = std::system((command + " >" + temp("limited.txt") + " 2>&1").c_str());
    out = read(temp("limited.txt"));
    ASSERT_TRUE(WIFEXITED(status));
    // Status 1 is a run that failed while going; refused input gives 2.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(out.find("larkspin-host: cannot write " + wav), std::string::npos) << out;

    const std::string movie = read(bsv), full = read(whole);
    const std::size_t header = 16 + larkspin::savestate_size;  // BSV1's 16 bytes, then the start state
    // Requires more than 200 bytes of answers after the start state, so a movie holding only its
    // header and state does not pass.
    ASSERT_GT(movie.size(), header + 5 * 40) << "the movie lost frames it had played";
    ASSERT_LT(movie.size(), full.size());
    // The same bots from the same start press the same buttons, so the shorter movie must be an
    // exact beginning of the full one, start state included.
    EXPECT_EQ(movie, full.substr(0, movie.size()));
}

}  // namespace
