// RetroArch's .state files around a core's savestate. RetroArch writes the
// core's bytes in a RASTATE container ("RASTATE" 1, then blocks of a 4-byte
// tag, a u32 LE size and the data zero-padded to a multiple of 8: "MEM " holds
// the core's bytes, "END " with size 0 closes it) and, with its default
// savestate_file_compression, that container in an rzip stream ("#RZIPv" 1
// "#", a u32 LE chunk size, a u64 LE total size, then per chunk a u32 LE
// length and one zlib stream). A file in neither is taken as the core's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host {

// Inflates one zlib stream that must end exactly at the end of data and give
// at most limit bytes, appending them to out; false with the reason in error.
using InflateFn = bool (*)(std::span<const std::uint8_t> data, std::size_t limit, std::vector<std::uint8_t>& out,
                           std::string& error);

// zlib's inflate where this build has zlib; otherwise it refuses every stream
// with "a compressed state needs zlib, which this build lacks".
bool inflate_zlib(std::span<const std::uint8_t> data, std::size_t limit, std::vector<std::uint8_t>& out,
                  std::string& error);

// The core's savestate inside file (or file itself), at most limit bytes
// whatever the wrapper claims; false with the reason in error.
bool unwrap_state(std::span<const std::uint8_t> file, std::size_t limit, std::vector<std::uint8_t>& state,
                  std::string& error, InflateFn inflate = inflate_zlib);

}  // namespace host
