/*
 * Feeds script text held in memory to the input script reader and checks the runs, pads and error
 * messages that come out. Text goes through parse_script into an InputScript, which is then looked
 * up frame by frame with pads_at or turned back into one answer string. The single-line cases come
 * from a table file on disk, where each row pairs a line with its expected answer. The recorder
 * test closes the circle: recorded frames are written as text, parsed again and compared with the
 * frames that went in.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/retropad.h"
#include "formats/input_script.h"

namespace formats {
namespace {

namespace retropad = frontend::retropad;
constexpr PadMask U = retropad::up, D = retropad::down, R = retropad::right, A = retropad::a, B = retropad::b;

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
    // The run of 2 covers frames 0 and 1 and the run of 1 covers frame 2. Frame 3 lies past the
    // end of the script and reads as no buttons. The repeated letter in RRR gives the same mask as
    // a single R.
    const PadMask expected[4][pad_count] = {{R, 0, U | A, 0}, {R, 0, U | A, 0}, {0, B | D, 0, R}, {0, 0, 0, 0}};
    for (int frame = 0; frame < 4; ++frame) {
        pads_at(script, frame, pads);
        for (int p = 0; p < pad_count; ++p) EXPECT_EQ(pads[p], expected[frame][p]) << frame << "/" << p;
    }
}

// One row of tests/formats/script_lines.txt: a line and what the reader makes of it.
struct LineCase {
    std::string text;    // the line, escapes undone
    std::string answer;  // "skip", "N P1 P2 P3 P4" or "refused: REASON"
};

std::vector<LineCase> script_line_table() {
    std::ifstream in(std::string(LARKSPIN_TEST_DATA_DIR) + "/formats/script_lines.txt");
    std::vector<LineCase> cases;
    std::string row;
    while (std::getline(in, row)) {
        if (row.empty() || row[0] == '#') continue;
        LineCase c;
        // Index 0 is the opening quote; the loop stops on the closing one.
        std::size_t i = 1;
        for (; i < row.size() && row[i] != '"'; ++i) {
            if (row[i] != '\\') {
                c.text += row[i];
                continue;
            }
            // The step forward consumes the escaped character here, so an escaped quote becomes
            // text and does not end the loop.
            const char e = row[++i];
            c.text += e == 't' ? '\t' : e == 'r' ? '\r' : e;
        }
        // The answer starts at the first non-space after the closing quote. A row must have one,
        // since substr throws when the search finds nothing.
        c.answer = row.substr(row.find_first_not_of(' ', i + 1));
        cases.push_back(c);
    }
    return cases;
}

// The answer of the reader for a script whose third line is `text`: the
// two lines before it hold one frame between them and end in CR LF and a
// comment, so that the count of lines and the end of a line are tested too.
std::string answer_for(const std::string& text) {
    std::istringstream in("1 - - - -\r\n# warm-up\n" + text + "\n");
    InputScript script;
    std::string error;
    if (!parse_script(in, script, error)) {
        // The prefix is 8 characters long, hence substr(8). An error naming another line gets a
        // different answer, so a miscounted line fails the comparison.
        return error.rfind("line 3: ", 0) == 0 ? "refused: " + error.substr(8) : "refused on another line: " + error;
    }
    // One run means that just the opening line counted and the tested line added nothing.
    if (script.lines.size() == 1) return "skip";
    if (script.lines.size() != 2) return "more than one run";
    std::string answer = std::to_string(script.lines[1].frames);
    for (PadMask pad : script.lines[1].pads) answer += " " + std::to_string(pad);
    return answer;
}

TEST(InputScript, EveryLineOfTheTableGetsItsAnswer) {
    const std::vector<LineCase> cases = script_line_table();
    // An unreadable file gives an empty table, and the loop below would then pass without testing
    // a line.
    ASSERT_GE(cases.size(), 30u) << "tests/formats/script_lines.txt is missing or cut short";
    for (const LineCase& c : cases) EXPECT_EQ(answer_for(c.text), c.answer) << "line \"" << c.text << "\"";
}

TEST(InputScript, NamesTheLineOfAMistake) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 - - - -\n0 - - - -\n", "line 2: '0' is not a frame count from 1 to 4294967295"},
        {"\n\n5 - X - -\n", "line 3: 'X' is not '-' or letters from UDLRAB"},
        {"# a\r\n\r\n1 - - - -\r\n5 - - -\r\n", "line 4: needs a pad for each of the four ports"},
    };
    for (const auto& c : cases) {
        std::istringstream text(c.text);
        InputScript script;
        std::string error;
        EXPECT_FALSE(parse_script(text, script, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

TEST(InputScript, RecordingFoldsRepeatsAndReadsBackTheSame) {
    ScriptRecorder recorder;
    // Frames 0 and 1 are equal, 2 stands alone, 3 and 4 are equal: five frames fold into runs of
    // 2, 1 and 2.
    const PadMask frames[5][pad_count] = {{R, 0, 0, 0}, {R, 0, 0, 0}, {R | A, 0, 0, 0}, {0, 0, 0, B}, {0, 0, 0, B}};
    for (const auto& pads : frames) record(recorder, pads);
    ASSERT_EQ(recorder.script.lines.size(), 3u);
    std::ostringstream out;
    write_script(out, recorder.script);
    // The runs are searched for within the output, so other text may stand around them.
    EXPECT_NE(out.str().find("2 R - - -\n1 RA - - -\n2 - - - B\n"), std::string::npos) << out.str();

    std::istringstream back(out.str());
    InputScript reread;
    std::string error;
    ASSERT_TRUE(parse_script(back, reread, error)) << error;
    for (int frame = 0; frame < 5; ++frame) {
        PadMask pads[pad_count];
        pads_at(reread, frame, pads);
        for (int p = 0; p < pad_count; ++p) EXPECT_EQ(pads[p], frames[frame][p]);
    }
}

}  // namespace
}  // namespace formats
