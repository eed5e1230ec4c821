// Copying strips of opaque 16 x 16 tiles, already clipped: the inner part of
// blit_opaque_tiles. The copy is built twice where the compiler can: once
// with the 16-byte moves every processor has, and once more for x86-64
// processors with AVX-512, which move a whole tile row (64 bytes) at once.
// blit_opaque_tiles takes the wide one when the processor has it; the two
// give the same words.
#pragma once

#include <cstdint>

namespace larkspin {

// A strip of tiles laid side by side, cut to the clip rectangle: from column
// `skip` of tile `first` to column `keep` - 1 of tile `last`, `rows` rows
// from picture row `offset` / 16, written from `target` down.
struct TileCut {
    std::uint32_t* target;               // first word written
    std::int64_t pitch;                  // words from one target row to the next
    const std::uint32_t* const* tiles;   // 16 x 16 pictures, row stride 16
    std::int64_t first, skip;            // tile and column of the first word
    std::int64_t last, keep;             // tile of the last word, columns kept of it (1..16)
    std::int64_t rows;                   // 1..16
    std::int64_t offset;                 // words into each picture of the first row
};

// With 16-byte moves: on any processor.
void copy_tiles(const TileCut& cut);

// True when copy_tiles_wide can run here.
bool wide_tile_copy_available();

// With 64-byte moves: only where wide_tile_copy_available().
void copy_tiles_wide(const TileCut& cut);

}  // namespace larkspin
