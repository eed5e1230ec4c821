// The frontend toolkit on its own: the environment answers, the pads, the
// frame copy, the sizing from a core's announcement, log lines, and the one
// list of entry points against the linker's export map.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/core_api.h"
#include "frontend/toolkit.h"

namespace frontend {
namespace {

// The body is empty because the tests just compare its address. It takes variable arguments to fit
// the type of the log callback.
void some_logger(retro_log_level, const char*, ...) {}

TEST(Toolkit, AnswersTheEnvironmentByItsPolicy) {
    bool yes = true;
    // The pixel format command is passed a pointer to the format, so each format needs a variable
    // of its own to point at.
    retro_pixel_format xrgb = RETRO_PIXEL_FORMAT_XRGB8888, rgb565 = RETRO_PIXEL_FORMAT_RGB565,
                       xrgb1555 = RETRO_PIXEL_FORMAT_0RGB1555;
    unsigned rotation = 1;
    const struct {
        const char* what;
        unsigned cmd;
        void* data;
        bool answer;
    } cases[] = {
        {"no content needed", RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &yes, true},
        {"controller info", RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, nullptr, true},
        {"input descriptors", RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, nullptr, true},
        {"XRGB8888", RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &xrgb, true},
        {"RGB565", RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &rgb565, false},
        {"0RGB1555", RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &xrgb1555, false},
        {"rotation", RETRO_ENVIRONMENT_SET_ROTATION, &rotation, false},
        {"throttle state", RETRO_ENVIRONMENT_GET_THROTTLE_STATE, nullptr, false},
        {"unknown command", 0xFFFFu, nullptr, false},
    };
    // A logger is offered in each case, yet the answer depends on the command and, for the pixel
    // format, on the value behind the pointer. An unknown number is answered false.
    for (const auto& c : cases) EXPECT_EQ(answer_environment(c.cmd, c.data, {some_logger}), c.answer) << c.what;
}

TEST(Toolkit, HandsOutTheLoggerOnlyWhenOffered) {
    retro_log_callback callback{nullptr};
    EXPECT_TRUE(answer_environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &callback, {some_logger}));
    EXPECT_EQ(callback.log, &some_logger);

    // The callback starts as null and must still be null afterwards: a refused query writes
    // nothing through the pointer.
    retro_log_callback untouched{nullptr};
    EXPECT_FALSE(answer_environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &untouched, {}));
    EXPECT_EQ(untouched.log, nullptr);
}

TEST(Toolkit, PadsAnswerTheirOwnButtonsOnly) {
    // Port 2 holds all sixteen buttons, so the zeros expected from it below come from the device,
    // index or id and not from a button that is up. Port 3 holds just bit 15, the highest that a
    // mask has.
    const PadMask pads[pad_count] = {1u << RETRO_DEVICE_ID_JOYPAD_A, 0, 0xFFFF, 1u << 15};
    const struct {
        unsigned port, device, index, id;
        std::int16_t answer;
    } cases[] = {
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, 1},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, 0},
        {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, 0},
        {2, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, 1},
        {3, RETRO_DEVICE_JOYPAD, 0, 15, 1},
        {2, RETRO_DEVICE_JOYPAD, 0, 16, 0},                       // no such button
        {2, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_MASK, 0},  // the bitmask query is not offered
        {2, RETRO_DEVICE_JOYPAD, 1, RETRO_DEVICE_ID_JOYPAD_UP, 0},  // a second index
        {2, RETRO_DEVICE_ANALOG, 0, 0, 0},
        {2, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_LEFT, 0},
        {4, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, 0},  // a fifth port
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pad_answer(pads, c.port, c.device, c.index, c.id), c.answer)
            << "port " << c.port << " device " << c.device << " index " << c.index << " id " << c.id;
    }
}

// A movie's answers of one frame become the pads that answer them alike, or
// none when no RetroPad could have given them.
TEST(Toolkit, RecordedAnswersBecomePadsOnlyWhenAPadGivesThemAll) {
    // Short names keep each query below on one line; its fields are port, device, index, id and
    // the recorded answer.
    constexpr unsigned J = RETRO_DEVICE_JOYPAD, A = RETRO_DEVICE_ID_JOYPAD_A, B = RETRO_DEVICE_ID_JOYPAD_B,
                       UP = RETRO_DEVICE_ID_JOYPAD_UP;
    const struct {
        const char* what;
        std::vector<InputQuery> queries;
        bool answerable;
        // For rows that cannot be answered these masks stay empty and are not compared.
        PadMask pads[pad_count];
    } cases[] = {
        {"no queries", {}, true, {0, 0, 0, 0}},
        {"buttons on every port", {{0, J, 0, A, 1}, {1, J, 0, UP, 1}, {2, J, 0, B, 0}, {3, J, 0, 15, 1}}, true,
         {1u << A, 1u << UP, 0, 1u << 15}},
        {"a button asked twice alike", {{0, J, 0, A, 1}, {0, J, 0, A, 1}}, true, {1u << A, 0, 0, 0}},
        {"a button answered both ways", {{0, J, 0, A, 1}, {0, J, 0, A, 0}}, false, {}},
        {"a button answered 2", {{0, J, 0, A, 2}}, false, {}},
        {"a button answered -1", {{1, J, 0, B, -1}}, false, {}},
        {"a fifth port pressed", {{4, J, 0, A, 1}}, false, {}},
        {"a fifth port idle", {{4, J, 0, A, 0}}, true, {0, 0, 0, 0}},
        {"an analog stick moved", {{0, RETRO_DEVICE_ANALOG, 0, 0, 1}}, false, {}},
        {"the bitmask query answered", {{0, J, 0, RETRO_DEVICE_ID_JOYPAD_MASK, 1}}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PadMask pads[pad_count];
        // The return value is checked before the masks, which are compared only for the rows that
        // have a fitting pad. An idle answer from a fifth port still fits, since a missing port
        // reads as 0 as well.
        ASSERT_EQ(pads_answering(c.queries, pads), c.answerable);
        if (c.answerable) {
            for (int p = 0; p < pad_count; ++p) EXPECT_EQ(pads[p], c.pads[p]) << "port " << p;
        }
    }
}

// Answers go into a movie as little-endian words and come back as they went.
TEST(Toolkit, AnswerWordsReadBackInOrderThenRunOut) {
    const std::int16_t answers[] = {0, 1, -2, 0x1234, -32768};
    std::uint8_t bytes[sizeof answers / sizeof answers[0] * answer_bytes];
    // Each answer goes to its own slot, i * answer_bytes from the start, and the slots together
    // fill the buffer exactly.
    for (std::size_t i = 0; i < std::size(answers); ++i) put_answer(bytes + i * answer_bytes, answers[i]);
    // Bytes 6 and 7 hold the fourth answer, 0x1234, with its low byte first.
    EXPECT_EQ(bytes[6], 0x34);
    EXPECT_EQ(bytes[7], 0x12);
    AnswerStream stream{bytes};
    for (const std::int16_t expected : answers) EXPECT_EQ(next_answer(stream), expected);
    // Reading the last word does not raise the flag. It goes up with the first read that finds too
    // little left, and that read answers 0.
    EXPECT_FALSE(stream.ran_out);
    EXPECT_EQ(next_answer(stream), 0);
    EXPECT_TRUE(stream.ran_out);
    // Three bytes are one whole word and half of another. The first read gives the recorded 0. The
    // leftover byte is 1, the low half of the second answer, so the 0 from the second read shows
    // that half a word is not used.
    AnswerStream odd{std::span<const std::uint8_t>(bytes, 3)};
    EXPECT_EQ(next_answer(odd), 0);
    EXPECT_EQ(next_answer(odd), 0);
    EXPECT_TRUE(odd.ran_out);
}

TEST(Toolkit, SizesFromTheAnnouncedMaximaAndTiming) {
    const struct {
        unsigned max_width, max_height;
        double fps, sample_rate;
        std::size_t pixels, audio_frames;
    } cases[] = {
        {480, 320, 60.0, 48000.0, 480 * 320, 800},
        {640, 480, 59.94, 44100.0, 640 * 480, 736},  // 735.7 frames a video frame: room for 736
        {256, 224, 60.0988, 32040.5, 256 * 224, 534},
        {320, 240, 0.0, 48000.0, 320 * 240, 0},  // no timing announced: no sound kept
    };
    for (const auto& c : cases) {
        retro_system_av_info av{};
        av.geometry.base_width = c.max_width / 2;  // the base size is not what a frame may reach
        av.geometry.base_height = c.max_height / 2;
        av.geometry.max_width = c.max_width;
        av.geometry.max_height = c.max_height;
        av.timing.fps = c.fps;
        av.timing.sample_rate = c.sample_rate;
        // Room for sound is the sample rate over the frame rate, rounded up: 48000 / 60 is exactly
        // 800, while 32040.5 / 60.0988 is about 533.1 and needs 534. A frame rate of 0 gives no
        // room at all.
        const Capacity capacity = capacity_for(av);
        EXPECT_EQ(capacity.frame_pixels, c.pixels) << c.max_width << "x" << c.max_height;
        EXPECT_EQ(capacity.audio_frames, c.audio_frames) << c.sample_rate << " Hz at " << c.fps << " fps";
    }
}

TEST(Toolkit, CopiesAFrameWithoutItsPitch) {
    constexpr unsigned width = 3, height = 2, pitch_words = 5;
    // Each row has 3 pixels and 2 filler words, so a copy that ignored the pitch would bring
    // 0xDEAD into the output.
    const std::uint32_t source[height * pitch_words] = {1, 2, 3, 0xDEAD, 0xDEAD, 4, 5, 6, 0xBEEF, 0xBEEF};
    // The buffer is two words longer than the room stated in the call, and those two must keep
    // their 0x77. The pitch is passed in bytes, here 20 for 5 words.
    std::vector<std::uint32_t> out(8, 0x77);
    ASSERT_TRUE(copy_frame(out.data(), 6, source, width, height, pitch_words * sizeof(std::uint32_t)));
    EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 0x77, 0x77}));

    std::vector<std::uint32_t> kept(8, 0x77);
    // The frame needs 3 * 2 = 6 words, one more than the 5 offered. It is refused whole, not cut
    // to fit.
    EXPECT_FALSE(copy_frame(kept.data(), 5, source, width, height, pitch_words * sizeof(std::uint32_t)))
        << "larger than the room given";
    EXPECT_FALSE(copy_frame(kept.data(), 8, nullptr, width, height, pitch_words * sizeof(std::uint32_t)))
        << "a duplicate frame";
    EXPECT_EQ(kept, std::vector<std::uint32_t>(8, 0x77)) << "a refused frame leaves the buffer alone";
}

std::string line_of(std::size_t size, retro_log_level level, const char* format, ...) {
    std::vector<char> out(size + 1, '#');  // one byte past the room given, to see it untouched
    va_list args;
    va_start(args, format);
    // The length returned counts the characters that were written, without the closing zero. For a
    // line that was cut it is therefore not the length the full text would have had.
    const std::size_t length = format_log_line(out.data(), size, level, format, args);
    va_end(args);
    EXPECT_EQ(out[size], '#') << "wrote past the room given";
    // With a size of 0 there is no room even for the closing zero, so out[length] would be the
    // guard byte.
    if (size > 0) {
        EXPECT_EQ(out[length], '\0');
    }
    return std::string(out.data(), length);
}

TEST(Toolkit, FormatsLogLinesMarkedWithTheirLevel) {
    EXPECT_EQ(line_of(64, RETRO_LOG_DEBUG, "%d voices\n", 6), "[debug] 6 voices\n");
    EXPECT_EQ(line_of(64, RETRO_LOG_INFO, "plain"), "[info] plain");
    EXPECT_EQ(line_of(64, RETRO_LOG_WARN, "[%s] not a savestate\n", "game"), "[warn] [game] not a savestate\n");
    EXPECT_EQ(line_of(64, RETRO_LOG_ERROR, "%s", ""), "[error] ");
    // A level outside the known ones gets a question mark for its tag.
    EXPECT_EQ(line_of(64, static_cast<retro_log_level>(9), "odd"), "[?] odd");
    // Twelve bytes hold eleven characters and the zero: 7 for the tag with its space, then 4 of
    // the text. With a size of 4, below, even the tag is cut.
    EXPECT_EQ(line_of(12, RETRO_LOG_WARN, "a long line"), "[warn] a lo") << "cut to fit, zero included";
    EXPECT_EQ(line_of(4, RETRO_LOG_WARN, "text"), "[wa");
    EXPECT_EQ(line_of(0, RETRO_LOG_WARN, "text"), "");
}

// The one list of entry points names exactly what the linker exports.
TEST(Toolkit, EntryPointsAreTheExportMapsNames) {
    std::ifstream map(LARKSPIN_EXPORT_MAP);
    ASSERT_TRUE(map) << "cannot read " << LARKSPIN_EXPORT_MAP;
    std::vector<std::string> exported;
    // Words are collected only between "global:" and "local:", so whatever stands before the first
    // section or after the last name is left out.
    bool global = false;
    for (std::string word; map >> word;) {
        if (word == "global:") global = true;
        else if (word == "local:") global = false;
        else if (global) exported.push_back(word.substr(0, word.find(';')));
    }
    const std::vector<std::string> listed(std::begin(entry_point_names), std::end(entry_point_names));
    // Comparing the vectors checks the order too: the list and the map must name the entry points
    // in the same sequence.
    EXPECT_EQ(exported, listed);
}

}  // namespace
}  // namespace frontend
