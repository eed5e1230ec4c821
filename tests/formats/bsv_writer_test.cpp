// BSV1 movies: the header RetroArch 1.14 reads, the start state behind it,
// then exactly the answers the core got, in its own query order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/bsv_writer.h"
#include "fresh_core.h"
#include "frontend/retropad.h"

namespace formats {
namespace {

// The process id keeps test programs running at the same time from sharing a file.
std::string temp_path(const char* name) {
    return ::testing::TempDir() + name + std::to_string(::getpid()) + ".bsv";
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    // Binary mode, so that the bytes arrive unchanged on every platform.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the expected 16 bytes by hand: the magic, eight zeros, then the state size with its low
// byte first. A size of 300 gives 2C 01 00 00.
std::vector<std::uint8_t> header(std::uint32_t state_size) {
    std::vector<std::uint8_t> bytes = {'B', 'S', 'V', '1', 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(state_size >> (8 * i)));
    return bytes;
}

TEST(BsvWriter, HeaderStateThenAnswersAsLittleEndianWords) {
    const std::string path = temp_path("larkspin_bsv_");
    std::string error;
    BsvWriter writer;
    ASSERT_TRUE(open_bsv(writer, path, {9, 8, 7}, error)) << error;
    // The last number of each query is the answer, the only part that reaches the file.
    const frontend::InputQuery first[] = {{0, 1, 0, 4, 1}, {3, 1, 0, 0, -2}};
    const frontend::InputQuery last[] = {{1, 1, 0, 8, 0x1234}};
    ASSERT_TRUE(append_bsv(writer, first, error)) << error;
    // A frame without queries is valid and adds no bytes, not even a marker.
    ASSERT_TRUE(append_bsv(writer, {}, error)) << error;
    ASSERT_TRUE(append_bsv(writer, last, error)) << error;
    ASSERT_TRUE(close_bsv(writer, error)) << error;

    std::vector<std::uint8_t> expected = header(3);
    // The three state bytes, then 1 as 01 00, -2 as FE FF in two's complement, and 0x1234 as 34
    // 12.
    expected.insert(expected.end(), {9, 8, 7, 0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12});
    EXPECT_EQ(read_file(path), expected);
    std::remove(path.c_str());
}

TEST(BsvWriter, UnwritablePathIsReported) {
    std::string error;
    BsvWriter writer;
    EXPECT_FALSE(open_bsv(writer, "/nonexistent-dir/larkspin.bsv", {}, error));
    EXPECT_NE(error.find("/nonexistent-dir/larkspin.bsv"), std::string::npos) << error;
    // A failed open leaves no file behind in the writer.
    EXPECT_EQ(writer.file, nullptr);
}

// Through the real core: a pad holding A is asked five times, the others six.
class BsvOfCore : public larkspin::testing::FreshCore {};

TEST_F(BsvOfCore, HoldsOneAnswerPerQueryTheCoreMade) {
    attach();
    ASSERT_TRUE(start(frontend));
    const std::string path = temp_path("larkspin_core_bsv_");
    // Saved before the frame runs, since the movie's answers continue from its start state.
    const std::vector<std::uint8_t> state = save_state(frontend);
    std::string error;
    BsvWriter writer;
    ASSERT_TRUE(open_bsv(writer, path, state, error)) << error;
    // Port 0 holds A, which leaves out its question about B; the other ports are asked about both.
    const frontend::PadMask pads[frontend::pad_count] = {frontend::retropad::a, frontend::retropad::left,
                                                         frontend::retropad::b, 0};
    run_frame(frontend, pads);
    // The frontend's own record of what the core asked during that frame, in order.
    ASSERT_TRUE(append_bsv(writer, frontend.input_queries, error)) << error;
    ASSERT_TRUE(close_bsv(writer, error)) << error;

    std::vector<std::uint8_t> expected = header(static_cast<std::uint32_t>(state.size()));
    expected.insert(expected.end(), state.begin(), state.end());
    // up, down, left, right, A (then B while A is not held), per port
    const std::vector<int> answers = {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    // Each answer is 0 or 1, so the high byte is 0. The 5 + 3 * 6 = 23 answers take 46 bytes.
    for (int a : answers) expected.insert(expected.end(), {static_cast<std::uint8_t>(a), 0});
    EXPECT_EQ(read_file(path), expected);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace formats
