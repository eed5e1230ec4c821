// The block font: 47 glyphs of 5 x 5 marks (digits, upper-case letters, a
// little punctuation and the space). Letters exist only in upper case.
#pragma once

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

}  // namespace larkspin
