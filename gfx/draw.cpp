#include "gfx/draw.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "gfx/font.h"
#include "gfx/tile_copy.h"

namespace larkspin {
namespace {

// Clipping is worked out in 64 bits so that far-off positions or sizes never
// overflow; the result always lies inside the clip rectangle.
struct Area {
    std::int64_t left, right, top, bottom;  // columns left..right-1, rows top..bottom-1
};

bool clip(const View& view, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, Area& area) {
    area.left = std::max<std::int64_t>(x, view.clip_x);
    area.right = std::min<std::int64_t>(x + width, std::int64_t{view.clip_x} + view.clip_width);
    area.top = std::max<std::int64_t>(y, view.clip_y);
    area.bottom = std::min<std::int64_t>(y + height, std::int64_t{view.clip_y} + view.clip_height);
    return area.left < area.right && area.top < area.bottom;
}

// Sets count words, four at a time where it can.
void fill_words(std::uint32_t* target, std::int64_t count, std::uint32_t colour) {
    const std::uint32_t four[4] = {colour, colour, colour, colour};
    for (; count >= 4; count -= 4, target += 4) std::memcpy(target, four, sizeof four);
    for (; count > 0; --count) *target++ = colour;
}

// The first row word by word, the others copied from it. (The pitch is
// copied out of the view throughout: a pixel store could otherwise be taken
// to change it.)
void fill_area(const View& view, const Area& a, std::uint32_t colour) {
    const std::int64_t pitch = view.pitch;
    const std::int64_t width = a.right - a.left;
    const std::int64_t rows = a.bottom - a.top;
    std::uint32_t* first = view.pixels + a.top * pitch + a.left;
    if (width == 1) {  // a line down the screen
#pragma GCC unroll 4
        for (std::int64_t r = 0; r < rows; ++r) first[r * pitch] = colour;
        return;
    }
    fill_words(first, width, colour);
    for (std::int64_t r = 1; r < rows; ++r) {
        if (pitch >= width) {
            std::memcpy(first + r * pitch, first, width * sizeof *first);
        } else {  // rows that overlap (an odd buffer, but a valid one)
            fill_words(first + r * pitch, width, colour);
        }
    }
}

void fill(const View& view, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
          std::uint32_t colour) {
    Area a;
    if (clip(view, x, y, width, height, a)) fill_area(view, a, colour);
}

// Four pixel words at once (a GCC and Clang vector type: SSE2 on x86-64,
// NEON on ARM, plain code elsewhere).
using Words4 = std::uint32_t __attribute__((vector_size(16)));

// Opaque words overwrite, transparent ones leave the target: four at a time
// by a mask of the opaque ones, then one by one.
template <bool mirror>
void blend_row(std::uint32_t* target, const std::uint32_t* source, std::int64_t count) {
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Words4 words, under;
        if (mirror) {
            std::memcpy(&words, source - i - 4, sizeof words);
            words = Words4{words[3], words[2], words[1], words[0]};
        } else {
            std::memcpy(&words, source + i, sizeof words);
        }
        std::memcpy(&under, target + i, sizeof under);
        const auto opaque = reinterpret_cast<Words4>(words > 0x00FFFFFFu);
        under = (words & opaque) | (under & ~opaque);
        std::memcpy(target + i, &under, sizeof under);
    }
    for (; i < count; ++i) {
        const std::uint32_t word = mirror ? source[-1 - i] : source[i];
        if (word > 0x00FFFFFFu) target[i] = word;
    }
}

// One cell of text whose marks all lie inside the clip rectangle: each mark
// a scale x scale square, as fill_rect would draw it. Scales 1 to 3 (the
// ones the game uses) have their own loops.
template <int fixed_scale>
void draw_marks(const View& view, std::int64_t x, std::int64_t y, std::uint32_t marks, std::int32_t any_scale,
                std::uint32_t colour) {
    const std::int64_t scale = fixed_scale > 0 ? fixed_scale : any_scale;
    const std::int64_t pitch = view.pitch;
    std::uint32_t* line = view.pixels + y * pitch + x;
    for (int r = 0; r < glyph_size; ++r, line += scale * pitch) {
        for (std::uint32_t row_marks = marks >> (r * glyph_size) & 0x1F; row_marks != 0; row_marks &= row_marks - 1) {
            std::uint32_t* corner = line + std::countr_zero(row_marks) * scale;
            for (std::int64_t i = 0; i < scale; ++i, corner += pitch) {
                for (std::int64_t j = 0; j < scale; ++j) corner[j] = colour;
            }
        }
    }
}

void draw_cell(const View& view, std::int64_t x, std::int64_t y, std::uint32_t marks, std::int32_t scale,
               std::uint32_t colour) {
    switch (scale) {
        case 1: draw_marks<1>(view, x, y, marks, scale, colour); break;
        case 2: draw_marks<2>(view, x, y, marks, scale, colour); break;
        case 3: draw_marks<3>(view, x, y, marks, scale, colour); break;
        default: draw_marks<0>(view, x, y, marks, scale, colour); break;
    }
}

}  // namespace

void fill_rect(const View& view, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               std::uint32_t colour) {
    fill(view, x, y, width, height, colour);
}

void blit(const View& view, std::int32_t x, std::int32_t y, const std::uint32_t* picture, std::int32_t width,
          std::int32_t height, bool mirror) {
    Area a;
    if (!clip(view, x, y, width, height, a)) return;
    const std::int64_t pitch = view.pitch;
    const std::int64_t count = a.right - a.left;
    const std::int64_t skip = a.left - x;  // source columns cut off on the left
    const std::uint32_t* source = picture + (a.top - y) * width;
    std::uint32_t* line = view.pixels + a.top * pitch + a.left;
    for (std::int64_t row = a.top; row < a.bottom; ++row, source += width, line += pitch) {
        if (mirror) {
            blend_row<true>(line, source + width - skip, count);  // from the right, leftwards
        } else {
            blend_row<false>(line, source + skip, count);
        }
    }
}

void blit_opaque_tiles(const View& view, std::int32_t x, std::int32_t y, const std::uint32_t* const* tiles,
                       std::int32_t count) {
    constexpr std::int64_t size = 16;
    Area a;
    if (!clip(view, x, y, size * count, size, a)) return;
    // Strip columns a.left - x .. a.right - x - 1.
    copy_tiles({view.pixels + a.top * view.pitch + a.left, view.pitch, tiles, (a.left - x) / size,
                (a.left - x) % size, (a.right - x - 1) / size, (a.right - x - 1) % size + 1, a.bottom - a.top,
                (a.top - y) * size});
}

void draw_text(const View& view, std::int32_t x, std::int32_t y, const char* text, std::uint32_t colour,
               std::int32_t scale) {
    const std::int64_t cell = std::int64_t{glyph_size} * scale;
    const std::int64_t clip_right = std::int64_t{view.clip_x} + view.clip_width;
    const std::int64_t clip_bottom = std::int64_t{view.clip_y} + view.clip_height;
    const bool rows_inside = scale > 0 && y >= view.clip_y && y + cell <= clip_bottom;
    std::int64_t pen = x;
    for (const char* c = text; *c != '\0'; ++c, pen += std::int64_t{glyph_advance} * scale) {
        const std::uint32_t marks = font_ink.marks[static_cast<unsigned char>(*c)];
        if (marks == 0) continue;
        if (rows_inside && pen >= view.clip_x && pen + cell <= clip_right) {
            draw_cell(view, pen, y, marks, scale, colour);
            continue;
        }
        // A cell across the clip edge: each mark clipped on its own.
        for (int r = 0; r < glyph_size; ++r) {
            for (int k = 0; k < glyph_size; ++k) {
                if ((marks >> (r * glyph_size + k) & 1) != 0) {
                    fill(view, pen + std::int64_t{k} * scale, y + std::int64_t{r} * scale, scale, scale, colour);
                }
            }
        }
    }
}

std::int32_t text_width(const char* text, std::int32_t scale) {
    const std::int64_t length = static_cast<std::int64_t>(std::strlen(text));
    if (length == 0) return 0;
    return static_cast<std::int32_t>(scale * (glyph_advance * length - 1));
}

}  // namespace larkspin
