#include "gfx/draw.h"

#include <algorithm>
#include <cstring>

#include "gfx/font.h"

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

void fill(const View& view, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
          std::uint32_t colour) {
    Area a;
    if (!clip(view, x, y, width, height, a)) return;
    for (std::int64_t row = a.top; row < a.bottom; ++row) {
        std::uint32_t* line = view.pixels + row * view.pitch;
        std::fill(line + a.left, line + a.right, colour);
    }
}

const Glyph* find_glyph(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    for (const Glyph& glyph : font_glyphs) {
        if (glyph.character == c) return &glyph;
    }
    return nullptr;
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
    for (std::int64_t row = a.top; row < a.bottom; ++row) {
        const std::uint32_t* source = picture + (row - y) * width;
        std::uint32_t* line = view.pixels + row * view.pitch;
        for (std::int64_t column = a.left; column < a.right; ++column) {
            const std::int64_t u = column - x;
            const std::uint32_t word = source[mirror ? width - 1 - u : u];
            if (word > 0x00FFFFFFu) line[column] = word;
        }
    }
}

void draw_text(const View& view, std::int32_t x, std::int32_t y, const char* text, std::uint32_t colour,
               std::int32_t scale) {
    std::int64_t pen = x;
    for (const char* c = text; *c != '\0'; ++c) {
        if (const Glyph* glyph = find_glyph(*c)) {
            for (int r = 0; r < glyph_size; ++r) {
                for (int k = 0; k < glyph_size; ++k) {
                    if (glyph->rows[r][k] == '#') {
                        fill(view, pen + std::int64_t{k} * scale, y + std::int64_t{r} * scale, scale, scale, colour);
                    }
                }
            }
        }
        pen += std::int64_t{glyph_advance} * scale;
    }
}

std::int32_t text_width(const char* text, std::int32_t scale) {
    const std::int64_t length = static_cast<std::int64_t>(std::strlen(text));
    if (length == 0) return 0;
    return static_cast<std::int32_t>(scale * (glyph_advance * length - 1));
}

}  // namespace larkspin
