/*
 * Turns script text into runs of frames and back. parse_script builds the lines, pads_at and
 * write_pads expand them into single frames, and record folds single frames into lines that
 * write_script prints in the form parse_script reads. One letter table serves both directions, so
 * a new button needs only an entry there to be read and written.
 */
#include "formats/input_script.h"

#include "frontend/retropad.h"

#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

namespace formats {
namespace {

// A script's letter for each button.
struct ButtonLetter {
    char letter;
    PadMask button;
};
// pad_text writes letters in this order, so a pad read as "AU" is written back as "UA".
constexpr ButtonLetter letters[] = {
    {'U', frontend::retropad::up},    {'D', frontend::retropad::down}, {'L', frontend::retropad::left},
    {'R', frontend::retropad::right}, {'A', frontend::retropad::a},    {'B', frontend::retropad::b},
};

// "-" stands for an empty pad only as the whole word; "U-" is refused. A repeated letter changes
// nothing, since the bits are combined with OR.
bool parse_pad(const std::string& token, PadMask& pad) {
    pad = 0;
    if (token == "-") return true;
    for (char c : token) {
        bool known = false;
        for (const ButtonLetter& b : letters) {
            if (c == b.letter) {
                pad |= b.button;
                known = true;
            }
        }
        if (!known) return false;
    }
    return true;
}

// The words of a line: runs of characters other than space and tab.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (true) {
        i = text.find_first_not_of(" \t", i);
        if (i == std::string::npos) return words;
        // At the last word end is npos: substr then takes the rest of the text, and the next
        // search from npos finds nothing, which ends the loop.
        const std::size_t end = text.find_first_of(" \t", i);
        words.push_back(text.substr(i, end - i));
        i = end;
    }
}

// A frame count: decimal digits only (leading zeros allowed), 1 to 4294967295.
bool parse_count(const std::string& word, std::uint32_t& frames) {
    std::uint64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so value is below 2^32 before it is multiplied by 10 and a
        // word of any length cannot overflow the 64 bits.
        if (value > 0xFFFFFFFFu) return false;
    }
    frames = static_cast<std::uint32_t>(value);
    return value != 0;
}

// A word of the file as a message shows it: quoted, cut short when long.
std::string quoted(const std::string& word) {
    constexpr std::size_t shown = 24;
    return "'" + (word.size() <= shown ? word : word.substr(0, shown) + "...") + "'";
}

}  // namespace

std::string pad_text(PadMask pad) {
    std::string text;
    for (const ButtonLetter& b : letters) {
        if (pad & b.button) text += b.letter;
    }
    return text.empty() ? "-" : text;
}

bool parse_script(std::istream& in, InputScript& script, std::string& error) {
    // Lines read before a bad one stay in script when parsing fails, so its contents count only
    // after a true result.
    script.lines.clear();
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        // getline removes only the newline, so the CR of a CRLF file would otherwise stick to the
        // last pad and make it unknown.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const auto hash = text.find('#');
        if (hash != std::string::npos) text.erase(hash);
        const std::vector<std::string> words = words_of(text);
        if (words.empty()) continue;  // blank or comment

        auto fail = [&](const std::string& reason) {
            error = "line " + std::to_string(number) + ": " + reason;
            return false;
        };
        ScriptLine line{0, {}};
        if (!parse_count(words[0], line.frames)) {
            return fail(quoted(words[0]) + " is not a frame count from 1 to 4294967295");
        }
        if (words.size() < 1 + pad_count) return fail("needs a pad for each of the four ports");
        if (words.size() > 1 + pad_count) return fail("more than four pads");
        for (int p = 0; p < pad_count; ++p) {
            if (!parse_pad(words[1 + p], line.pads[p])) {
                return fail(quoted(words[1 + p]) + " is not '-' or letters from UDLRAB");
            }
        }
        script.lines.push_back(line);
    }
    return true;
}

// Walks the lines, taking each one's length off frame until the rest falls inside a line. With
// lines of 120 and 30 frames, frame 130 becomes 10 and takes the second line; frame 150 becomes
// 30, then 0 past the end, and holds nothing.
void pads_at(const InputScript& script, std::uint64_t frame, PadMask (&pads)[pad_count]) {
    for (const ScriptLine& line : script.lines) {
        if (frame < line.frames) {
            std::memcpy(pads, line.pads, sizeof pads);
            return;
        }
        frame -= line.frames;
    }
    std::memset(pads, 0, sizeof pads);
}

void write_pads(std::ostream& out, const InputScript& script, std::uint64_t frames) {
    auto write = [&](const PadMask (&pads)[pad_count]) {
        out << pads[0] << ' ' << pads[1] << ' ' << pads[2] << ' ' << pads[3] << '\n';
    };
    std::uint64_t frame = 0;
    for (const ScriptLine& line : script.lines) {
        // frame runs on across the lines, so the output stops at frames even in the middle of a
        // line; the loop after this one pads a script that is too short.
        for (std::uint32_t i = 0; i < line.frames && frame < frames; ++i, ++frame) write(line.pads);
    }
    const PadMask nothing[pad_count] = {};
    for (; frame < frames; ++frame) write(nothing);
}

void record(ScriptRecorder& recorder, const PadMask (&pads)[pad_count]) {
    auto& lines = recorder.script.lines;
    // A line already at the largest count is left alone and a new one started: one more would wrap
    // it to 0, a count parse_count refuses.
    if (!lines.empty() && std::memcmp(lines.back().pads, pads, sizeof pads) == 0 &&
        lines.back().frames < 0xFFFFFFFFu) {
        lines.back().frames += 1;
        return;
    }
    ScriptLine line{1, {}};
    std::memcpy(line.pads, pads, sizeof pads);
    lines.push_back(line);
}

void write_script(std::ostream& out, const InputScript& script) {
    // The leading '#' makes parse_script skip this line when the script is read back.
    out << "# larkspin input script: <frames> <pad 1> <pad 2> <pad 3> <pad 4>\n";
    for (const ScriptLine& line : script.lines) {
        out << line.frames;
        for (PadMask pad : line.pads) out << ' ' << pad_text(pad);
        out << '\n';
    }
}

}  // namespace formats
