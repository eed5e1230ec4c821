// The drawing primitives on small buffers whose clip rectangle leaves a margin
// on every side, so that a stray write outside it shows.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gfx/draw.h"
#include "gfx/font.h"
#include "tests/gfx/canvas.h"

namespace larkspin {
namespace {

// Shared by the fill and blit tests. Width and height may be zero or negative, which must draw
// nothing.
struct RectCase {
    const char* what;
    int x, y, width, height;
};

// Clip rectangle columns 3..12, rows 2..9 of a 16 x 12 buffer.
Canvas small_canvas() { return Canvas(16, 12, 3, 2, 10, 8); }

TEST(FillRect, PaintsExactlyTheRectangleWithinTheClip) {
    // The last two cases sit at the ends of the int range: INT_MAX - 1 plus a width of INT_MAX
    // does not fit an int, so a right edge computed in int would overflow.
    const RectCase cases[] = {
        {"inside", 5, 4, 3, 2},         {"over the left edge", -4, 3, 9, 2},
        {"over the right edge", 10, 3, 9, 2}, {"over the top edge", 4, -3, 2, 7},
        {"over the bottom edge", 4, 8, 2, 9}, {"over everything", -100, -100, 300, 300},
        {"left of the clip", 0, 3, 3, 4},     {"right of the clip", 13, 3, 5, 4},
        {"above the clip", 4, 0, 4, 2},       {"below the clip", 4, 10, 4, 2},
        {"zero width", 5, 4, 0, 3},           {"zero height", 5, 4, 3, 0},
        {"negative width", 8, 4, -3, 3},      {"negative height", 5, 8, 3, -3},
        {"far right and huge", INT_MAX - 1, 4, INT_MAX, 2}, {"far left and huge", INT_MIN, 4, INT_MAX, 3},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas = small_canvas();
        fill_rect(canvas.view, c.x, c.y, c.width, c.height, 0xFF141828);
        for (int y = 0; y < canvas.height; ++y) {
            for (int x = 0; x < canvas.width; ++x) {
                // The expectation is worked out in 64 bits, so that the huge rectangles do not
                // overflow in the test itself. A zero or negative size makes the range empty, and
                // no pixel counts as inside.
                const bool in_rect = std::int64_t{x} >= c.x && std::int64_t{x} < std::int64_t{c.x} + c.width &&
                                     std::int64_t{y} >= c.y && std::int64_t{y} < std::int64_t{c.y} + c.height;
                const std::uint32_t expected = in_rect && canvas.inside_clip(x, y) ? 0xFF141828 : marker;
                ASSERT_EQ(canvas.at(x, y), expected) << "at " << x << ", " << y;
            }
        }
    }
}

TEST(FillRect, StoresTheWordAsGivenTopByteIncluded) {
    // The second colour has a top byte of 0. A fill stores it all the same, while blit treats such
    // a word as a hole.
    for (const std::uint32_t colour : {0xFF141828u, 0x00123456u}) {
        Canvas canvas = small_canvas();
        // Column 3, row 2 is the first pixel inside the clip of small_canvas.
        fill_rect(canvas.view, 3, 2, 1, 1, colour);
        EXPECT_EQ(canvas.at(3, 2), colour);
    }
}

// 16 x 16 picture whose every word names its source row and column.
std::vector<std::uint32_t> numbered_picture() {
    std::vector<std::uint32_t> picture(16 * 16);
    for (int r = 0; r < 16; ++r) {
        // The top byte is 0xFF so that blit skips none of these words. Row 5, column 10 becomes
        // 0xFF00050A.
        for (int c = 0; c < 16; ++c) picture[r * 16 + c] = 0xFF000000u | (r << 8) | c;
    }
    return picture;
}

// Must build its words just as numbered_picture does, because the blit tests use it to say which
// source pixel they expect.
std::uint32_t source(int row, int column) { return 0xFF000000u | (row << 8) | column; }

TEST(Blit, KeepsThePictureAnchoredWhenClippedOnAnyEdge) {
    struct Case {
        const char* what;
        int x, y;
        bool mirror;
        int clip_width, clip_height;  // the clip starts at (4, 3) of a 40 x 40 buffer
    };
    const Case cases[] = {
        {"inside", 6, 5, false, 24, 26},          {"inside, mirrored", 6, 5, true, 24, 26},
        {"cut on the left", 0, 5, false, 24, 26},  {"cut on the left, mirrored", 0, 5, true, 24, 26},
        {"cut on the right", 20, 5, false, 24, 26}, {"cut on the right, mirrored", 20, 5, true, 24, 26},
        {"cut at the top", 6, -7, false, 24, 26},  {"cut at the bottom, mirrored", 6, 24, true, 24, 26},
        {"cut on all sides, mirrored", 1, 1, true, 10, 9},
    };
    const auto picture = numbered_picture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A clip of 24 x 26 covers columns 4..27 and rows 3..28. A picture at x 20 reaches column
        // 35 and loses its last 8 columns; one at y 24 reaches row 39 and loses its last 11 rows.
        Canvas canvas(40, 40, 4, 3, c.clip_width, c.clip_height);
        blit(canvas.view, c.x, c.y, picture.data(), 16, 16, c.mirror);
        for (int y = 0; y < canvas.height; ++y) {
            for (int x = 0; x < canvas.width; ++x) {
                // u and v are the column and row within the picture, counted from its unclipped
                // corner.
                const int u = x - c.x, v = y - c.y;
                const bool covered = u >= 0 && u < 16 && v >= 0 && v < 16 && canvas.inside_clip(x, y);
                // Mirroring turns the whole picture round before it is cut. Pixel u shows source
                // column 15 - u wherever the clip edge falls, so clipping must not shift the
                // columns.
                const std::uint32_t expected = covered ? source(v, c.mirror ? 15 - u : u) : marker;
                ASSERT_EQ(canvas.at(x, y), expected) << "at " << x << ", " << y;
            }
        }
    }
}

TEST(Blit, FiveColumnsCutOnTheLeftShowSourceColumnsFiveToFifteen) {
    const auto picture = numbered_picture();
    for (const bool mirror : {false, true}) {
        // The clip starts at column 10 and the picture at 5, so column 10 is u = 5: source column
        // 5, or 15 - 5 = 10 when mirrored. Column 20 is the picture's last; 21 is inside the clip
        // but beyond the picture.
        Canvas canvas(40, 20, 10, 0, 20, 20);
        blit(canvas.view, 10 - 5, 0, picture.data(), 16, 16, mirror);
        EXPECT_EQ(canvas.at(9, 0), marker);
        EXPECT_EQ(canvas.at(10, 0), source(0, mirror ? 10 : 5));
        EXPECT_EQ(canvas.at(20, 0), source(0, mirror ? 0 : 15));
        EXPECT_EQ(canvas.at(21, 0), marker);
    }
}

TEST(Blit, SkipsWordsWithAZeroTopByte) {
    // The second word has colour bits but a zero top byte and is skipped. The third has a top byte
    // of just 1 and is stored unchanged, so the top byte decides between drawing and skipping and
    // does not blend.
    const std::uint32_t picture[] = {0x00000000, 0x00FFFFFF, 0x01000000, 0xFFFFFFFF};
    Canvas canvas = small_canvas();
    blit(canvas.view, 4, 3, picture, 4, 1, false);
    EXPECT_EQ(canvas.at(4, 3), marker);
    EXPECT_EQ(canvas.at(5, 3), marker);
    EXPECT_EQ(canvas.at(6, 3), 0x01000000u);
    EXPECT_EQ(canvas.at(7, 3), 0xFFFFFFFFu);
}

TEST(Blit, EmptyOrOutsidePicturesChangeNothing) {
    const auto picture = numbered_picture();
    // The pictures outside the clip stop right at its border: x -13 with a width of 16 ends at
    // column 2, one before the clip, and y 10 is the first row below it.
    const RectCase cases[] = {
        {"zero width", 5, 4, 0, 16},  {"zero height", 5, 4, 16, 0}, {"negative width", 5, 4, -16, 16},
        {"negative height", 5, 4, 16, -16}, {"left of the clip", -13, 4, 16, 16}, {"below the clip", 4, 10, 16, 16},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas = small_canvas();
        blit(canvas.view, c.x, c.y, picture.data(), c.width, c.height, true);
        // The whole buffer is compared, margins included, so a stray write shows wherever it
        // lands.
        EXPECT_EQ(canvas.words, std::vector<std::uint32_t>(canvas.words.size(), marker));
    }
}

TEST(TextWidth, CountsEveryByteAsACell) {
    struct Case {
        const char* text;
        int scale, width;
    };
    // A cell is 6 units wide and the gap after the last one is not counted: "DOWN" at scale 2 is
    // (4 * 6 - 1) * 2 = 46. An empty text is 0, not minus one gap. Bytes without a glyph, such as
    // the line feed, count as cells too.
    const Case cases[] = {
        {"", 1, 0}, {"", 3, 0}, {"DOWN", 2, 46}, {"P1", 1, 11}, {"P1 WINS!", 3, 141}, {"a%\n", 1, 17},
    };
    for (const Case& c : cases) EXPECT_EQ(text_width(c.text, c.scale), c.width) << '"' << c.text << '"';
}

// The text drawn on a fresh 64 x 16 canvas whose clip leaves a margin of 2.
std::vector<std::uint32_t> drawn(const char* text, int x, int scale) {
    // The clip covers rows 2..13. Text starts at row 3 and is 10 rows high at scale 2, so it fits
    // in height at both scales the callers use.
    Canvas canvas(64, 16, 2, 2, 60, 12);
    draw_text(canvas.view, x, 3, text, 0xFFF4F4F4, scale);
    return canvas.words;
}

// Every character the views write ("P1", "GEMS 07", "P2 WINS!", "NEXT ROUND
// IN 5", "DOWN", "BACK IN 2"), mark by mark as the font was drawn up.
TEST(DrawText, InksTheGlyphMarksAtTheScale) {
    const struct {
        char character;
        const char* rows[5];
    } glyphs[] = {
        {'0', {".###.", "#...#", "#.#.#", "#...#", ".###."}},
        {'1', {"..#..", ".##..", "..#..", "..#..", "#####"}},
        {'2', {".###.", "#...#", "...#.", "..#..", "#####"}},
        {'3', {"####.", "....#", "..##.", "....#", "####."}},
        {'4', {"#..#.", "#..#.", "#####", "...#.", "...#."}},
        {'5', {"#####", "#....", "#####", "....#", "#####"}},
        {'6', {"..##.", ".#...", "####.", "#...#", ".###."}},
        {'7', {"#####", "....#", "...#.", "..#..", "..#.."}},
        {'8', {".###.", "#...#", "#####", "#...#", ".###."}},
        {'9', {".###.", "#...#", ".####", "...#.", ".##.."}},
        {'P', {"####.", "#...#", "#...#", "####.", "#...."}},
        {'G', {".###.", "#....", "#.###", "#...#", ".####"}},
        {'E', {"#####", "#....", "###..", "#....", "#####"}},
        {'M', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}},
        {'S', {".###.", "#....", ".###.", "....#", ".###."}},
        {'D', {"###..", "#..#.", "#...#", "#..#.", "###.."}},
        {'O', {".###.", "#...#", "#...#", "#...#", ".###."}},
        {'W', {"#...#", "#...#", "#.#.#", "##.##", "#...#"}},
        {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#"}},
        {'B', {"####.", "#..#.", "####.", "#...#", "####."}},
        {'A', {"..#..", ".#.#.", "#...#", "#####", "#...#"}},
        {'C', {".####", "#....", "#....", "#....", ".####"}},
        {'K', {"#...#", "#..#.", "###..", "#..#.", "#...#"}},
        {'I', {".###.", "..#..", "..#..", "..#..", ".###."}},
        {'X', {"#...#", ".#.#.", "..#..", ".#.#.", "#...#"}},
        {'T', {"#####", "..#..", "..#..", "..#..", "..#.."}},
        {'R', {"####.", "#...#", "#...#", "####.", "#...#"}},
        {'U', {"#...#", "#...#", "#...#", "#...#", ".###."}},
        {'!', {"..#..", "..#..", "..#..", ".....", "..#.."}},
    };
    for (const auto& glyph : glyphs) {
        for (const int scale : {1, 2}) {
            Canvas canvas(64, 16, 0, 0, 64, 16);
            // draw_text reads up to a zero byte, so a single character needs one after it.
            const char text[] = {glyph.character, '\0'};
            draw_text(canvas.view, 5, 3, text, 0xFFF4F4F4, scale);
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 64; ++x) {
                    const int k = (x - 5) / scale, r = (y - 3) / scale;
                    // Integer division rounds towards zero, so at scale 2 the column just left of
                    // the glyph gives (4 - 5) / 2 = 0. The tests x >= 5 and y >= 3 keep it out.
                    // The limits on k and r must come before the lookup, which would otherwise
                    // read outside the 5 x 5 marks.
                    const bool ink = x >= 5 && y >= 3 && k < 5 && r < 5 && glyph.rows[r][k] == '#';
                    ASSERT_EQ(canvas.at(x, y), ink ? 0xFFF4F4F4u : marker)
                        << "'" << glyph.character << "' at scale " << scale << ", " << x << ", " << y;
                }
            }
        }
    }
}

TEST(DrawText, LowerCaseLooksLikeUpperCase) {
    // The alphabet is split because ten cells of 6 columns, starting at column 2, fill the 60
    // columns of the clip. Letters beyond that would be cut away and compare equal whatever they
    // looked like.
    EXPECT_EQ(drawn("abcdefghij", 2, 1), drawn("ABCDEFGHIJ", 2, 1));
    EXPECT_EQ(drawn("klmnopqrst", 2, 1), drawn("KLMNOPQRST", 2, 1));
    EXPECT_EQ(drawn("uvwxyz", 2, 1), drawn("UVWXYZ", 2, 1));
    // One differing letter must change the picture. Without this check the comparisons above would
    // also pass if nothing were drawn.
    EXPECT_NE(drawn("GEMS", 2, 1), drawn("GEMT", 2, 1));
}

TEST(DrawText, AByteWithoutAGlyphLeavesABlankCell) {
    for (const int scale : {1, 2}) {
        auto apart = drawn("A", 3, scale);
        Canvas canvas(64, 16, 2, 2, 60, 12);
        canvas.words = apart;
        // Two cells are 12 units, so B lands where the third character of "A%B" belongs. The byte
        // between takes up its cell but leaves no ink.
        draw_text(canvas.view, 3 + 12 * scale, 3, "B", 0xFFF4F4F4, scale);
        EXPECT_EQ(drawn("A%B", 3, scale), canvas.words) << "scale " << scale;
        EXPECT_EQ(drawn("A B", 3, scale), canvas.words) << "scale " << scale;
    }
    // Not one of these three bytes has a glyph, so the drawing equals that of an empty text.
    EXPECT_EQ(drawn("#_\n", 3, 1), drawn("", 3, 1));
}

TEST(DrawText, IsCutAtTheClipEdgeMarkByMark) {
    // Unclipped and clipped drawings agree inside the clip; outside it nothing changes.
    for (const int x : {-7, 0, 40, 55}) {
        // At y -2 and scale 2 the text covers rows -2..7. The clip of the second canvas keeps rows
        // 2..6, so marks are cut at the top and bottom at once, and the four x positions add cuts
        // on the left or right.
        Canvas open(64, 16, 0, 0, 64, 16);
        draw_text(open.view, x, -2, "W8M", 0xFFF4F4F4, 2);
        Canvas clipped(64, 16, 2, 2, 60, 5);
        draw_text(clipped.view, x, -2, "W8M", 0xFFF4F4F4, 2);
        for (int py = 0; py < 16; ++py) {
            for (int px = 0; px < 64; ++px) {
                ASSERT_EQ(clipped.at(px, py), clipped.inside_clip(px, py) ? open.at(px, py) : marker)
                    << "x " << x << " at " << px << ", " << py;
            }
        }
    }
}

TEST(DrawText, EveryGlyphOfTheFontIsInkedAndDistinct) {
    const char* characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.,:!?-+/()";
    std::vector<std::vector<std::uint32_t>> seen;
    for (const char* c = characters; *c != '\0'; ++c) {
        const char text[] = {*c, '\0'};
        const auto picture = drawn(text, 3, 1);
        // A blank picture would mean a character the font does not know.
        EXPECT_NE(picture, drawn(" ", 3, 1)) << *c;
        // Each picture is compared with those before it, which covers each pair once.
        for (const auto& other : seen) EXPECT_NE(picture, other) << *c;
        seen.push_back(picture);
    }
}

// Text as the font table draws it: each "#" of the glyph found by a search
// from the first entry (lower case as upper case) is one fill_rect.
void draw_text_mark_by_mark(const View& view, int x, int y, const std::string& text, std::uint32_t colour,
                            int scale) {
    // x moves on by a cell even when no glyph matches, which gives unknown bytes their blank cell.
    for (std::size_t i = 0; i < text.size(); ++i, x += glyph_advance * scale) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        for (const Glyph& glyph : font_glyphs) {
            if (glyph.character != c) continue;
            for (int r = 0; r < glyph_size; ++r) {
                for (int k = 0; k < glyph_size; ++k) {
                    // Clipping is left to fill_rect, so this slow drawing is only as good a
                    // yardstick as the FillRect tests above make it.
                    if (glyph.rows[r][k] == '#') fill_rect(view, x + k * scale, y + r * scale, scale, scale, colour);
                }
            }
            // The first matching entry counts; a later one for the same character would not be
            // drawn.
            break;
        }
    }
}

TEST(DrawText, EveryByteAtEveryScaleInksWhatTheFontTableSays) {
    // Byte 0 is left out because it would end the text. Values above 127 become negative where
    // char is signed, so they also test how a byte is turned into a table position.
    for (int byte = 1; byte < 256; ++byte) {
        // The letters on both sides show that the byte in the middle neither spills out of its
        // cell nor shifts the next one.
        const std::string text = {'A', static_cast<char>(byte), '7'};
        for (int scale = 1; scale <= 4; ++scale) {
            // The clip ends at column 36 and the text starts at column 8. At scale 1 all three
            // cells fit, at scale 2 the last begins at column 32 and is cut, and at scales 3 and 4
            // it lies wholly outside.
            Canvas fast, marks;
            draw_text(fast.view, 8, 8, text.c_str(), 0xFFF4F4F4, scale);
            draw_text_mark_by_mark(marks.view, 8, 8, text, 0xFFF4F4F4, scale);
            ASSERT_EQ(fast.words, marks.words) << "byte " << byte << " scale " << scale;
        }
    }
}

TEST(DrawText, CellsAcrossAnyClipEdgeAreCutMarkByMark) {
    for (const char* text : {"GEMS 07", "BACK IN 2", "P4 WINS!"}) {
        for (int scale = 1; scale <= 3; ++scale) {
            // The offsets run from before the 48 x 40 buffer to its far side. Each is used once as
            // x and once as y, so the cells slide across all four clip edges one pixel at a time.
            for (int offset = -12; offset < 48; ++offset) {
                for (const auto& [x, y] : {std::pair{offset, 8}, std::pair{8, offset}}) {
                    Canvas fast, marks;
                    draw_text(fast.view, x, y, text, 0xFF101018, scale);
                    draw_text_mark_by_mark(marks.view, x, y, text, 0xFF101018, scale);
                    // Both canvases are compared whole, so a write into the margin fails as surely
                    // as a missing mark.
                    ASSERT_EQ(fast.words, marks.words) << text << " scale " << scale << " at " << x << ", " << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace larkspin
