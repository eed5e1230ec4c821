// Copying strips of opaque 16 x 16 tiles, already clipped: the inner part of
// blit_opaque_tiles. Each row of a tile is a fixed-width copy, which the
// compiler turns into the widest plain moves of the target it builds for;
// the same code runs on every processor.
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

// Copies the strip: tile by tile, each a block of whole rows.
void copy_tiles(const TileCut& cut);

}  // namespace larkspin
