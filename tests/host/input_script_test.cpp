/*
 * Checks the script text codec in memory, without running the host. Text is parsed into runs of
 * frames and queried for the pads of single frames, bad text must give an exact message, and
 * recorded pads must survive being written and parsed again. PadMask values are the common
 * currency: one bit per libretro button id, one mask per port.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "host/input_script.h"

namespace host {
namespace {

constexpr PadMask U = 1 << RETRO_DEVICE_ID_JOYPAD_UP, D = 1 << RETRO_DEVICE_ID_JOYPAD_DOWN,
                  R = 1 << RETRO_DEVICE_ID_JOYPAD_RIGHT, A = 1 << RETRO_DEVICE_ID_JOYPAD_A,
                  B = 1 << RETRO_DEVICE_ID_JOYPAD_B;

// The first line covers frames 0 and 1 and the second frame 2; comments and blank lines take up no
// frames. Frame 3 lies past the end and gives released pads. RRR equals a single R because letters
// only set bits.
TEST(InputScript, ReadsRunsOfFramesPerPad) {
    std::istringstream text(
        "# warm-up\n"
        "\n"
        "2 R - UA -   # pad 3 walks up and shoots\n"
        "1 - BD - RRR\n");
    InputScript script;
    std::string error;
    ASSERT_TRUE(parse_script(text, script, error)) << error;
    PadMask pads[pad_count];
    const PadMask expected[4][pad_count] = {{R, 0, U | A, 0}, {R, 0, U | A, 0}, {0, B | D, 0, R}, {0, 0, 0, 0}};
    for (int frame = 0; frame < 4; ++frame) {
        pads_at(script, frame, pads);
        for (int p = 0; p < pad_count; ++p) EXPECT_EQ(pads[p], expected[frame][p]) << frame << "/" << p;
    }
}

// Blank lines count towards the line number, as the last case shows. A frame count must fit 32
// bits, so 4294967295 is the largest and 4294967296 is refused; a very long word is shortened with
// "..." in the message.
TEST(InputScript, NamesTheLineOfAMistake) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 - - - -\n0 - - - -\n", "line 2: '0' is not a frame count from 1 to 4294967295"},
        {"x - - - -\n", "line 1: 'x' is not a frame count from 1 to 4294967295"},
        {"-3 - - - -\n", "line 1: '-3' is not a frame count from 1 to 4294967295"},
        {"4294967296 - - - -\n", "line 1: '4294967296' is not a frame count from 1 to 4294967295"},
        {"99999999999999999999999999 - - - -\n",
         "line 1: '999999999999999999999999...' is not a frame count from 1 to 4294967295"},
        {"5 - - -\n", "line 1: needs a pad for each of the four ports"},
        {"5 - - - - -\n", "line 1: more than four pads"},
        {"\n\n5 - X - -\n", "line 3: 'X' is not '-' or letters from UDLRAB"},
    };
    for (const auto& c : cases) {
        std::istringstream text(c.text);
        InputScript script;
        std::string error;
        EXPECT_FALSE(parse_script(text, script, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// Equal neighbouring frames merge, so five frames become runs of 2, 1 and 2.
TEST(InputScript, RecordingFoldsRepeatsAndReadsBackTheSame) {
    ScriptRecorder recorder;
    const PadMask frames[5][pad_count] = {{R, 0, 0, 0}, {R, 0, 0, 0}, {R | A, 0, 0, 0}, {0, 0, 0, B}, {0, 0, 0, B}};
    for (const auto& pads : frames) record(recorder, pads);
    ASSERT_EQ(recorder.script.lines.size(), 3u);
    std::ostringstream out;
    write_script(out, recorder.script);
    // Searches for the three lines instead of comparing everything, so the writer may put other
    // text around them.
    EXPECT_NE(out.str().find("2 R - - -\n1 RA - - -\n2 - - - B\n"), std::string::npos) << out.str();

    std::istringstream back(out.str());
    InputScript reread;
    std::string error;
    ASSERT_TRUE(parse_script(back, reread, error)) << error;
    // Every original frame is checked, so a wrong run length would show as well as a wrong button.
    for (int frame = 0; frame < 5; ++frame) {
        PadMask pads[pad_count];
        pads_at(reread, frame, pads);
        for (int p = 0; p < pad_count; ++p) EXPECT_EQ(pads[p], frames[frame][p]);
    }
}

}  // namespace
}  // namespace host
