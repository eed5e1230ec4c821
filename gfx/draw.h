// Drawing primitives: solid rectangles, pictures with transparency and an
// optional mirror, and text in the block font (gfx/font.h). Everything is
// clipped to the view's clip rectangle; nothing is kept between calls.
//
// Coordinates are buffer pixels, including the clip rectangle's. Pixel words
// are 0xAARRGGBB and are stored unchanged; a picture word is opaque when its
// top byte is not 0 (greater than 0x00FFFFFF), otherwise it leaves the target
// as it was. There is no blending.
#pragma once

#include <cstdint>

namespace larkspin {

// A drawing target. It does not own the pixels; its creator keeps the clip
// rectangle inside the buffer.
struct View {
    std::uint32_t* pixels;     // row-major; pixel (x, y) is pixels[y * pitch + x]
    std::int32_t pitch;        // words from one row to the next
    std::int32_t clip_x;       // left edge of the clip rectangle
    std::int32_t clip_y;       // top edge
    std::int32_t clip_width;   // columns clip_x .. clip_x + clip_width - 1
    std::int32_t clip_height;  // rows clip_y .. clip_y + clip_height - 1
};

// Sets every pixel of the rectangle that lies inside the clip rectangle.
void fill_rect(const View& view, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               std::uint32_t colour);

// Copies the opaque words of a width x height picture (row stride = width) to
// (x, y), mirrored left to right when asked. Clipping cuts the picture where
// it stands: the visible part sits where it would sit unclipped.
void blit(const View& view, std::int32_t x, std::int32_t y, const std::uint32_t* picture, std::int32_t width,
          std::int32_t height, bool mirror);

// The same as blitting count pictures of 16 x 16 words side by side, the
// k-th at (x + 16 k, y), unmirrored, for pictures without a transparent word
// (such as the tiles): their rows are copied whole.
void blit_opaque_tiles(const View& view, std::int32_t x, std::int32_t y, const std::uint32_t* const* tiles,
                       std::int32_t count);

// Draws text with its first cell's top-left corner at (x, y), each font mark
// scale x scale pixels. Lower case is drawn as upper case; a byte without a
// glyph leaves a blank cell. No line breaks.
void draw_text(const View& view, std::int32_t x, std::int32_t y, const char* text, std::uint32_t colour,
               std::int32_t scale);

// Pixels across that draw_text covers: 0 for "", else scale * (6 * bytes - 1).
std::int32_t text_width(const char* text, std::int32_t scale);

}  // namespace larkspin
