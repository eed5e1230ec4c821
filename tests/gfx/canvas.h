// A small buffer of marker words for drawing into, with a clip rectangle that
// leaves a margin on every side, so that a stray write outside it shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/draw.h"

namespace larkspin {

inline constexpr std::uint32_t marker = 0x12345678;

struct Canvas {
    int width, height;
    std::vector<std::uint32_t> words;
    View view;

    // A width x height buffer, all marker, with the given clip rectangle.
    Canvas(int w, int h, int cx, int cy, int cw, int ch)
        : width(w), height(h), words(static_cast<std::size_t>(w) * h, marker), view{words.data(), w, cx, cy, cw, ch} {}
    // 48 x 40, clip rectangle columns 5..36, rows 4..31: room for every row
    // width and offset the row copies take.
    Canvas() : Canvas(48, 40, 5, 4, 32, 28) {}

    // The view points into words: a copy would draw into the original's.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    std::uint32_t at(int x, int y) const { return words[static_cast<std::size_t>(y) * width + x]; }
    bool inside_clip(int x, int y) const {
        return x >= view.clip_x && x < view.clip_x + view.clip_width && y >= view.clip_y &&
               y < view.clip_y + view.clip_height;
    }
};

}  // namespace larkspin
