// The block font: 47 glyphs of 5 x 5 marks (digits, upper-case letters, a
// little punctuation and the space). Letters exist only in upper case.
#pragma once

#include <cstdint>

namespace larkspin {

inline constexpr int glyph_size = 5;    // marks across and down
inline constexpr int glyph_advance = 6;  // marks from one character cell to the next
inline constexpr int font_glyph_count = 47;

struct Glyph {
    char character;                        // the byte this glyph draws
    char rows[glyph_size][glyph_size + 1];  // top to bottom; "#" ink, "." none
};

// Searched from the first entry; the space (entry 0) has no ink.
extern const Glyph font_glyphs[font_glyph_count];

// The ink each byte draws, worked out from font_glyphs when the core is
// compiled: bit 5 * row + column is set for a "#" mark. Lower-case letters
// carry their upper-case glyph; bytes without a glyph (and the space) are 0.
struct FontInk {
    std::uint32_t marks[256];  // by byte value
};
extern const FontInk font_ink;

}  // namespace larkspin
