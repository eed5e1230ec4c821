// Files a user hands larkspin-host: read whole, but never more than a limit,
// so that a device or a huge file is refused rather than read forever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/bsv_reader.h"

namespace host {

// Reads the file into bytes; false with the reason in error when it cannot be
// read or holds more than limit bytes.
bool read_small_file(const std::string& path, std::size_t limit, std::string& bytes, std::string& error);

// A savestate file: at most max_savestate_bytes (a core's savestate is a few
// kilobytes; whether it is one is the core's to say), the core's own bytes or
// a RetroArch .state file around them, compressed or not (host/state_container.h).
inline constexpr std::size_t max_savestate_bytes = 1u << 20;
bool read_savestate_file(const std::string& path, std::vector<std::uint8_t>& state, std::string& error);

// A BSV1 movie file, at most max_movie_bytes: its bytes go to file, and
// movie's parts point into them.
bool read_movie_file(const std::string& path, std::string& file, BsvMovie& movie, std::string& error);

}  // namespace host
