// Real savestates from bot matches, changed field by field: the core must
// either refuse the body or play it without a crash, an out-of-bounds access,
// a sanitizer report or a runaway frame.
//
// Input: byte 0 picks one of the base states; then up to 16 edits of seven
// bytes each (body offset: 2 bytes, width 1/2/4: 1 byte, value: 4 bytes),
// ended early by an offset of 0xFFFF; the rest is four pad bytes per frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "harness.h"
#include "core/savestate.h"
#include "play/match.h"
#include "sim/match_state.h"

namespace {

constexpr std::size_t base_count = 16;
constexpr long frames_between = 300;
std::vector<std::vector<std::uint8_t>> bases;

// Bots play a match; a state is kept every few seconds, round-over countdowns included.
void record_bases() {
    frontend::Frontend& f = fuzz::started_frontend();
    f.core.reset();
    play::Players bots = play::all_bots();
    play::play_match(f, bots, 1000000, [](const play::PlayedFrame& played) {
        if (played.number % frames_between == 0 || (played.after.round_over && played.number % 97 == 0)) {
            bases.push_back(*played.state);
        }
        return bases.size() < base_count;
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    record_bases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<std::uint8_t> state = bases[data[0] % bases.size()];
    ++data;
    --size;
    for (int edit = 0; edit < 16 && size >= 7; ++edit, data += 7, size -= 7) {
        std::uint16_t offset;
        std::memcpy(&offset, data, 2);
        if (offset == 0xFFFF) {
            data += 2;
            size -= 2;
            break;
        }
        const unsigned width = data[2] % 3 == 0 ? 1 : (data[2] % 3 == 1 ? 2 : 4);
        const size_t at = larkspin::savestate_header_size + offset % sizeof(larkspin::MatchState);
        if (at + width > state.size()) continue;
        std::memcpy(state.data() + at, data + 3, width);  // little-endian: the low bytes of the value
    }
    frontend::Frontend& f = fuzz::started_frontend();
    frontend::load_state(f, state);
    fuzz::play(f, data, size, 30);
    return 0;
}
