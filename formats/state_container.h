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

namespace formats {

// Inflates one zlib stream that must end exactly at the end of data and give
// at most limit bytes, appending them to out; false with the reason in error.
using InflateFn = bool (*)(std::span<const std::uint8_t> data, std::size_t limit, std::vector<std::uint8_t>& out,
                           std::string& error);

// One chunk of an rzip stream: its zlib stream's place in the file and the
// bytes it must give. RetroArch fills every chunk to the header's chunk size
// but the last, which holds the rest of the header's total.
struct RzipChunk {
    std::size_t offset = 0;  // the zlib stream's first byte in the file (its u32 length is just before)
    std::size_t length = 0;  // the zlib stream's bytes
    std::size_t size = 0;    // what it inflates to
};

// The most chunks an rzip stream may have. RetroArch writes 128 KiB chunks,
// so a state takes one or a few; even a core's state of a few KiB in chunks
// of a byte or two stays within this. A header whose chunk size splits its
// total into more is refused before any chunk is looked at, so a file of a
// quarter of a million tiny chunks costs nothing to turn away.
inline constexpr std::size_t max_rzip_chunks = 4096;

// Whether file starts as an rzip stream does.
bool is_rzip(std::span<const std::uint8_t> file);

// The chunks of file's rzip stream, their sizes adding up to the total its
// header claims, at most limit; false with the reason in error for a stream
// cut short, with bytes after its last chunk, claiming more than limit or
// split into more than max_rzip_chunks.
// unwrap_state inflates exactly these; a frontend that inflates them itself
// (the web player) caps each at its size.
bool rzip_chunks(std::span<const std::uint8_t> file, std::size_t limit, std::vector<RzipChunk>& chunks,
                 std::string& error);

// zlib's inflate where this build has zlib; otherwise it refuses every stream
// with "a compressed state needs zlib, which this build lacks".
bool inflate_zlib(std::span<const std::uint8_t> data, std::size_t limit, std::vector<std::uint8_t>& out,
                  std::string& error);

// The core's savestate inside file (or file itself), at most limit bytes
// whatever the wrapper claims; false with the reason in error.
bool unwrap_state(std::span<const std::uint8_t> file, std::size_t limit, std::vector<std::uint8_t>& state,
                  std::string& error, InflateFn inflate = inflate_zlib);

}  // namespace formats
