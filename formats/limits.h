// The largest file of each kind read: a user's file is read whole, so each
// kind has a limit, and a device or a huge file is refused rather than read
// forever. larkspin-host reads files up to these; the web player holds its
// own, smaller room for a movie it watches.
#pragma once

#include <cstddef>

namespace formats {

// A savestate file: a core's savestate is a few kilobytes (whether it is one
// is the core's to say), the core's own bytes or a RetroArch .state file
// around them, compressed or not (state_container.h).
inline constexpr std::size_t max_savestate_bytes = 1u << 20;

// A BSV1 movie: about an hour of play at 60 frames a second.
inline constexpr std::size_t max_movie_bytes = 16u << 20;

// An input script (input_script.h).
inline constexpr std::size_t max_script_bytes = 64u << 20;

}  // namespace formats
