// larkspin-host as a user runs it: scripts in, WAV, recordings and savestates out.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string temp(const std::string& name) { return ::testing::TempDir() + "larkspin_" + std::to_string(getpid()) + "_" + name; }

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the host with arguments; returns its exit status and keeps stdout.
int host(const std::string& args, std::string* out = nullptr) {
    const std::string log = temp("stdout.txt");
    const int status = std::system((std::string(LARKSPIN_HOST) + " " + args + " >" + log + " 2>&1").c_str());
    if (out) *out = read(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HostCli, WavHasTheShotOnTheFrameItWasFired) {
    const std::string script = temp("fire.txt"), wav = temp("fire.wav");
    write(script, "9 - - - -\n1 A - - -\n5 - - - -\n");
    ASSERT_EQ(host("--script " + script + " --frames 15 --wav " + wav), 0);

    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(info.frames, 15 * 800);
    std::vector<short> samples(info.frames * 2);
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    for (int i = 0; i < 9 * 800 * 2; ++i) ASSERT_EQ(samples[i], 0) << "silent before the shot, sample " << i;
    // Player 1's Fire, panned left: (-2700, -900) at its first sample.
    EXPECT_EQ(samples[9 * 800 * 2], -2700);
    EXPECT_EQ(samples[9 * 800 * 2 + 1], -900);
}

TEST(HostCli, RecordedBotRunsReplayAndSavestatesCarryOn) {
    const std::string recorded = temp("bots.txt"), saved = temp("mid.state");
    std::string bots, replay, first_half, second_half;
    ASSERT_EQ(host("--bots all --frames 1200 --record " + recorded + " --hash --save-state " + saved +
                       " --save-frame 600",
                   &bots),
              0);
    ASSERT_EQ(host("--script " + recorded + " --frames 1200 --hash", &replay), 0);
    EXPECT_EQ(bots, replay);

    // Frames 601..1200 from the saved state, with the script's second half.
    std::istringstream lines(read(recorded));
    std::ostringstream rest;
    std::string line;
    long skipped = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        long count = std::stol(line);
        const std::string pads = line.substr(line.find(' '));
        const long skip = std::min(count, 600 - skipped);
        skipped += skip;
        if (count - skip > 0) rest << count - skip << pads << "\n";
    }
    const std::string tail_script = temp("tail.txt");
    write(tail_script, rest.str());
    ASSERT_EQ(host("--load-state " + saved + " --script " + tail_script + " --frames 600 --hash", &second_half), 0);
    // Same hashes as frames 601..1200 of the whole run, renumbered from 1.
    std::istringstream whole(bots), part(second_half);
    std::vector<std::string> a, b;
    while (std::getline(whole, line)) if (line.rfind("frame ", 0) == 0) a.push_back(line.substr(line.find(" video")));
    while (std::getline(part, line)) if (line.rfind("frame ", 0) == 0) b.push_back(line.substr(line.find(" video")));
    ASSERT_EQ(a.size(), 1200u);
    ASSERT_EQ(b.size(), 600u);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin() + 600));
}

TEST(HostCli, RefusesBadInputWithAReason) {
    const std::string script = temp("bad.txt");
    write(script, "10 - - - -\n3 Q - - -\n");
    std::string out;
    EXPECT_EQ(host("--script " + script, &out), 1);
    EXPECT_NE(out.find("line 2: 'Q' is not '-' or letters from UDLRAB"), std::string::npos) << out;

    const std::string junk = temp("junk.state");
    write(junk, std::string(3356, 'x'));
    EXPECT_EQ(host("--load-state " + junk, &out), 1);
    EXPECT_NE(out.find("refused the savestate"), std::string::npos) << out;
    EXPECT_EQ(host("--frames many", &out), 2);
}

}  // namespace
