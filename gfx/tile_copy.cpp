#include "gfx/tile_copy.h"

#include <array>
#include <cstring>
#include <utility>

namespace larkspin {
namespace {

// Copies a block `words` wide (1..16) and `rows` high out of a 16-word-wide
// picture, with the width fixed at compile time so that each row is a few
// plain moves.
template <int words>
void copy_block(std::uint32_t* target, std::int64_t pitch, const std::uint32_t* source, std::int64_t rows) {
    if (rows == 16) {  // a whole tile: unrolled
#pragma GCC unroll 16
        for (int r = 0; r < 16; ++r, target += pitch) std::memcpy(target, source + 16 * r, words * sizeof *source);
        return;
    }
    for (std::int64_t r = 0; r < rows; ++r, target += pitch, source += 16) {
        std::memcpy(target, source, words * sizeof *source);
    }
}

using BlockCopy = void (*)(std::uint32_t*, std::int64_t, const std::uint32_t*, std::int64_t);

template <std::size_t... n>
constexpr auto make_block_copies(std::index_sequence<n...>) {
    return std::array<BlockCopy, sizeof...(n)>{copy_block<static_cast<int>(n) + 1>...};
}

// By width - 1: for the cut tiles at the ends of a strip.
constexpr auto block_copies = make_block_copies(std::make_index_sequence<16>{});

}  // namespace

void copy_tiles(const TileCut& cut) {
    const std::uint32_t* const* tiles = cut.tiles;
    std::uint32_t* target = cut.target;
    if (cut.first == cut.last) {
        block_copies[cut.keep - cut.skip - 1](target, cut.pitch, tiles[cut.first] + cut.offset + cut.skip, cut.rows);
        return;
    }
    block_copies[16 - cut.skip - 1](target, cut.pitch, tiles[cut.first] + cut.offset + cut.skip, cut.rows);
    target += 16 - cut.skip;
    for (std::int64_t k = cut.first + 1; k < cut.last; ++k, target += 16) {
        copy_block<16>(target, cut.pitch, tiles[k] + cut.offset, cut.rows);
    }
    block_copies[cut.keep - 1](target, cut.pitch, tiles[cut.last] + cut.offset, cut.rows);
}

}  // namespace larkspin
