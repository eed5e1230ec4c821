// Savestates: a 12-byte header ("LKSP", version 1, body size) followed by the
// match record byte for byte. Every savestate is 3356 bytes. The layout is
// given here only: the tools and tests include this header, and the tests in
// other languages read it from `larkspin-host --print-layout`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/match_state.h"

namespace larkspin {

struct SavestateHeader {
    std::uint32_t magic;      // 0x50534B4C: the bytes "LKSP"
    std::uint32_t version;    // 1
    std::uint32_t body_size;  // 3344
};
static_assert(sizeof(SavestateHeader) == 12);
static_assert(offsetof(SavestateHeader, magic) == 0);
static_assert(offsetof(SavestateHeader, version) == 4);
static_assert(offsetof(SavestateHeader, body_size) == 8);

inline constexpr std::uint32_t savestate_magic = 0x50534B4C;
inline constexpr std::uint32_t savestate_version = 1;
inline constexpr std::size_t savestate_header_size = sizeof(SavestateHeader);  // the match record starts here
inline constexpr std::size_t savestate_size = savestate_header_size + sizeof(MatchState);
static_assert(savestate_size == 3356);

// Writes the header and the match into data; false (nothing written) when
// size is below 3356. Bytes past the first 3356 are left alone.
bool write_savestate(const MatchState& match, void* data, std::size_t size);

enum class LoadResult {
    loaded,
    too_small,   // refused without a word
    not_ours,    // a foreign header or a body that breaks the match's ranges: refused with a warning
};

// Replaces match with the savestate's body when the header is ours and the
// body keeps every range the game relies on (sim/validate.h).
LoadResult read_savestate(MatchState& match, const void* data, std::size_t size);

}  // namespace larkspin
