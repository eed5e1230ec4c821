// Input scripts: plain text naming the buttons each of the four pads holds,
// one line per run of frames.
//
//     # comment lines and blank lines are skipped
//     <frames> <pad 1> <pad 2> <pad 3> <pad 4>
//
// A pad is "-" (nothing held) or capital letters from U D L R (d-pad) and
// A B (shoot), in any order: "120 R - UA -" holds Right on pad 1 and Up + A
// on pad 3 for 120 frames. Past its last line a script holds nothing.
//
// The one rule for a line: a CR before the line's end is dropped; from a
// '#' on, the line is a comment; the rest splits into words at spaces and
// tabs. No words: the line is skipped. Otherwise the first word is the
// frame count, decimal digits only (no sign; leading zeros allowed), from 1
// to 4294967295, and exactly four pads follow. Anything else refuses the
// whole script, naming the line. tests/formats/script_lines.txt holds the
// rule case by case.
//
// This is the only reader of the format: other languages take a script's
// pads from `larkspin-host --print-pads`.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "frontend/toolkit.h"

namespace formats {

using frontend::pad_count;
using frontend::PadMask;

struct ScriptLine {
    std::uint32_t frames;
    PadMask pads[pad_count];
};

struct InputScript {
    std::vector<ScriptLine> lines;
};

// Parses a script; on failure returns false with "line N: reason" in error.
bool parse_script(std::istream& in, InputScript& script, std::string& error);

// The pads held in frame index (0-based); nothing past the end.
void pads_at(const InputScript& script, std::uint64_t frame, PadMask (&pads)[pad_count]);

// Writes the pads of frames 0 to frames - 1, a line per frame: the four
// pads' RetroPad bitmasks in decimal ("128 0 272 0").
void write_pads(std::ostream& out, const InputScript& script, std::uint64_t frames);

// Collects the pads fed frame by frame and writes them back as a script,
// with identical neighbouring frames folded into one line.
struct ScriptRecorder {
    InputScript script;
};
void record(ScriptRecorder& recorder, const PadMask (&pads)[pad_count]);
void write_script(std::ostream& out, const InputScript& script);

std::string pad_text(PadMask pad);

}  // namespace formats
