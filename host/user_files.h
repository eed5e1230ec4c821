// Files a user hands larkspin-host: read whole, but never more than their
// kind's limit (formats/limits.h), so that a device or a huge file is refused
// rather than read forever. Errors name the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bsv_reader.h"
#include "formats/input_script.h"

namespace host {

// Reads the file into bytes; false with the reason in error when it cannot be
// read or holds more than limit bytes.
bool read_small_file(const std::string& path, std::size_t limit, std::string& bytes, std::string& error);

// A savestate file: the core's own bytes or a RetroArch .state file around
// them, compressed or not (formats/state_container.h).
bool read_savestate_file(const std::string& path, std::vector<std::uint8_t>& state, std::string& error);

// A BSV1 movie file: its bytes go to file, and movie's parts point into them.
bool read_movie_file(const std::string& path, std::string& file, formats::BsvMovie& movie, std::string& error);

// An input script file; errors read "PATH: line N: reason" or why the file
// can't be read.
bool read_script_file(const std::string& path, formats::InputScript& script, std::string& error);

}  // namespace host
