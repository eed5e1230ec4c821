// The match record inside a larkspin savestate: the header (core/savestate.h),
// then the record byte for byte. Tools and tests look into the match only this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/savestate.h"
#include "sim/match_state.h"

namespace formats {

using larkspin::savestate_header_size;

// The savestate is long enough to hold a match record.
inline bool holds_match(std::size_t savestate_size) {
    return savestate_size >= savestate_header_size + sizeof(larkspin::MatchState);
}
inline bool holds_match(const std::vector<std::uint8_t>& savestate) { return holds_match(savestate.size()); }

// The record a savestate of `size` bytes holds; all zero when it is too short for one.
inline larkspin::MatchState match_in(const std::uint8_t* savestate, std::size_t size) {
    larkspin::MatchState match{};
    if (holds_match(size)) std::memcpy(&match, savestate + savestate_header_size, sizeof match);
    return match;
}
inline larkspin::MatchState match_in(const std::vector<std::uint8_t>& savestate) {
    return match_in(savestate.data(), savestate.size());
}

// The savestate with its record replaced by match (the buffer must hold one).
inline std::vector<std::uint8_t> with_match(std::vector<std::uint8_t> savestate, const larkspin::MatchState& match) {
    std::memcpy(savestate.data() + savestate_header_size, &match, sizeof match);
    return savestate;
}

}  // namespace formats
