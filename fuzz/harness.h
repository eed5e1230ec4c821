// What the fuzz targets share: the headless frontend on the core linked into
// the target (so the fuzzer sees the core's coverage), started once per
// process, and frames played with pads taken from fuzzer bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/core_library.h"
#include "frontend/frontend.h"
#include "frontend/retropad.h"

namespace fuzz {

// The frontend on the linked core, loaded once per process.
inline frontend::Frontend& started_frontend() {
    static frontend::Frontend f;
    static bool started = false;
    if (!started) {
        started = true;
        f.log = nullptr;
        frontend::attach(f, frontend::linked_core());
        frontend::start(f);
    }
    return f;
}

// Bits 0..5 of a fuzzer's pad byte: up, down, left, right, A, B.
inline frontend::PadMask pad_of(std::uint8_t byte) {
    frontend::PadMask pad = 0;
    for (int bit = 0; bit < 6; ++bit) {
        if ((byte >> bit) & 1) pad |= frontend::retropad::buttons[bit];
    }
    return pad;
}

// Plays one frame per four bytes, at most max_frames.
inline void play(frontend::Frontend& f, const std::uint8_t* data, size_t size, size_t max_frames) {
    for (size_t frame = 0; frame < max_frames && size >= 4; ++frame, data += 4, size -= 4) {
        const frontend::PadMask pads[frontend::pad_count] = {pad_of(data[0]), pad_of(data[1]), pad_of(data[2]),
                                                             pad_of(data[3])};
        frontend::run_frame(f, pads);
    }
}

}  // namespace fuzz
