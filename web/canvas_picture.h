// The core's picture as a canvas takes it: each XRGB8888 word (blue in the
// low byte) becomes the bytes R, G, B, 255 of an ImageData, the page's one
// pass over the pixels of a frame it shows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace web {

// Converts `pixels` words of `xrgb` into `rgba` (the same count of words,
// read as bytes R, G, B, A with A = 255; the X byte is dropped). The two may
// be the same buffer, not otherwise overlapping ones.
void canvas_picture(const std::uint32_t* xrgb, std::uint32_t* rgba, std::size_t pixels);

}  // namespace web
