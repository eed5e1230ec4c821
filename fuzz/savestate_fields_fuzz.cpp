// Real savestates from bot matches, changed field by field: the core must
// either refuse the body or play it without a crash, an out-of-bounds access,
// a sanitizer report or a runaway frame.
//
// Input: byte 0 picks one of the base states; then up to 16 edits of seven
// bytes each (body offset: 2 bytes, width 1/2/4: 1 byte, value: 4 bytes),
// ended early by an offset of 0xFFFF; the rest is four pad bytes per frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "harness.h"
#include "host/bot.h"
#include "host/savestate_body.h"
#include "sim/match_state.h"

namespace {

constexpr int base_count = 16;
constexpr int frames_between = 300;
std::vector<std::vector<std::uint8_t>> bases;

// Bots play a match; a state is kept every few seconds, round-over countdowns included.
void record_bases() {
    fuzz::start_core();
    retro_reset();
    host::BotMemory memory[4];
    std::vector<std::uint8_t> state(retro_serialize_size());
    larkspin::MatchState match;
    std::uint8_t pads[4] = {};
    for (int frame = 1; bases.size() < base_count; ++frame) {
        retro_serialize(state.data(), state.size());
        match = host::match_in(state);
        for (int p = 0; p < 4; ++p) {
            const host::PadMask pad = host::bot_pad(match, p, memory[p]);
            pads[p] = static_cast<std::uint8_t>(((pad >> RETRO_DEVICE_ID_JOYPAD_UP) & 1) |
                                                (((pad >> RETRO_DEVICE_ID_JOYPAD_DOWN) & 1) << 1) |
                                                (((pad >> RETRO_DEVICE_ID_JOYPAD_LEFT) & 1) << 2) |
                                                (((pad >> RETRO_DEVICE_ID_JOYPAD_RIGHT) & 1) << 3) |
                                                (((pad >> RETRO_DEVICE_ID_JOYPAD_A) & 1) << 4));
        }
        fuzz::play(pads, 4, 1);
        if (frame % frames_between == 0 || (match.round_over && frame % 97 == 0)) bases.push_back(state);
    }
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
        const size_t at = 12 + offset % sizeof(larkspin::MatchState);
        if (at + width > state.size()) continue;
        std::memcpy(state.data() + at, data + 3, width);  // little-endian: the low bytes of the value
    }
    retro_unserialize(state.data(), state.size());
    fuzz::play(data, size, 30);
    return 0;
}
