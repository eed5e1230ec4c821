// Arbitrary bytes as a savestate, then frames with arbitrary pads: whatever
// the core accepts must play without a crash, an out-of-bounds access, a
// sanitizer report or a runaway frame.
//
// Input: the savestate (the first 3356 bytes, or all of a shorter input),
// then four pad bytes per frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    frontend::Frontend& f = fuzz::started_frontend();
    f.core.reset();
    const size_t state_size = f.core.serialize_size();
    const size_t taken = size < state_size ? size : state_size;
    frontend::load_state(f, std::vector<std::uint8_t>(data, data + taken));
    fuzz::play(f, data + taken, size - taken, 30);
    return 0;
}
