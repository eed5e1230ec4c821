// Writing a run as a BSV1 input movie, the format RetroArch 1.14 replays with
// `retroarch -P FILE`: a 16-byte header, the savestate the movie starts from,
// then one little-endian 16-bit answer per input query the core made, in the
// order it made them. There are no frame markers: on replay each query the
// core makes takes the next answer, so the stream holds exactly the answers
// the core got, frame after frame.
//
//     offset 0   "BSV1"
//     offset 4   u32 LE  serializer id (0; RetroArch ignores it)
//     offset 8   u32 LE  content CRC (0: the game has no content)
//     offset 12  u32 LE  state size S
//     offset 16  S bytes the savestate loaded before the first frame
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "frontend/toolkit.h"

namespace formats {

inline constexpr std::size_t bsv_header_size = 16;

// The header of a movie whose savestate is state_size bytes long.
void bsv_header(std::uint8_t (&header)[bsv_header_size], std::uint32_t state_size);

struct BsvWriter {
    std::FILE* file = nullptr;  // the open movie, null when closed
    std::string path;           // where it goes, for messages
};

// Creates (or truncates) the movie and writes its header with the start state.
// On failure returns false with the reason in error.
bool open_bsv(BsvWriter& writer, const std::string& path, const std::vector<std::uint8_t>& start_state,
              std::string& error);

// Appends the answers of one frame's queries, in query order.
bool append_bsv(BsvWriter& writer, std::span<const frontend::InputQuery> queries, std::string& error);

// Flushes and closes the movie. False when it could not be completed.
bool close_bsv(BsvWriter& writer, std::string& error);

}  // namespace formats
