// The match record inside a larkspin savestate: the header (core/savestate.h),
// then the record byte for byte. Tools and tests look into the match only this way.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/savestate.h"
#include "sim/match_state.h"

namespace host {

using larkspin::savestate_header_size;

// The savestate is long enough to hold a match record.
inline bool holds_match(const std::vector<std::uint8_t>& savestate) {
    return savestate.size() >= savestate_header_size + sizeof(larkspin::MatchState);
}

// The record a savestate holds; all zero when the buffer is too short for one.
inline larkspin::MatchState match_in(const std::vector<std::uint8_t>& savestate) {
    larkspin::MatchState match{};
    if (holds_match(savestate)) std::memcpy(&match, savestate.data() + savestate_header_size, sizeof match);
    return match;
}

// The savestate with its record replaced by match (the buffer must hold one).
inline std::vector<std::uint8_t> with_match(std::vector<std::uint8_t> savestate, const larkspin::MatchState& match) {
    std::memcpy(savestate.data() + savestate_header_size, &match, sizeof match);
    return savestate;
}

}  // namespace host
