// The drawing primitives copy and fill whole rows, several words at a time;
// these cases put every width, offset and clip edge through those paths and
// hold the result to what the primitives promise word by word: clipped,
// anchored, transparent where the top byte is 0, mirrored on request.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx/draw.h"
#include "tests/gfx/canvas.h"

namespace larkspin {
namespace {

// Word (row, column) of a picture: opaque and naming its place, except on a
// scattered set of places where it is transparent (0 or a zero top byte).
std::uint32_t patterned(int row, int column, int width) {
    const int n = row * width + column;
    if (n % 7 == 3) return 0;
    if (n % 11 == 5) return 0x00ABCDEF;
    return 0xFF000000u | static_cast<std::uint32_t>(row << 8 | column);
}

TEST(BlitRows, EveryWidthAndOffsetGivesEachOpaqueWordInItsPlace) {
    for (int width = 1; width <= 20; ++width) {
        std::vector<std::uint32_t> picture(width * 3);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < width; ++c) picture[r * width + c] = patterned(r, c, width);
        }
        // Across the left edge, inside, and across the right edge of the clip.
        for (const int x : {5 - width + 1, 2, 5, 7, 20, 37 - width, 36}) {
            for (const bool mirror : {false, true}) {
                SCOPED_TRACE(testing::Message() << "width " << width << " at " << x << (mirror ? " mirrored" : ""));
                Canvas canvas;
                blit(canvas.view, x, 10, picture.data(), width, 3, mirror);
                for (int y = 0; y < canvas.height; ++y) {
                    for (int cx = 0; cx < canvas.width; ++cx) {
                        const int u = cx - x, v = y - 10;
                        std::uint32_t expected = marker;
                        if (u >= 0 && u < width && v >= 0 && v < 3 && canvas.inside_clip(cx, y)) {
                            const std::uint32_t word = patterned(v, mirror ? width - 1 - u : u, width);
                            if (word > 0x00FFFFFF) expected = word;
                        }
                        ASSERT_EQ(canvas.at(cx, y), expected) << "at " << cx << ", " << y;
                    }
                }
            }
        }
    }
}

// 16 x 16 opaque tiles, each word naming its tile, row and column.
std::vector<std::uint32_t> numbered_tiles(int count) {
    std::vector<std::uint32_t> words(count * 256);
    for (int t = 0; t < count; ++t) {
        for (int i = 0; i < 256; ++i) words[t * 256 + i] = 0xFF000000u | static_cast<std::uint32_t>(t << 16 | i);
    }
    return words;
}

TEST(BlitOpaqueTiles, IsTheSameAsBlittingEachTile) {
    const std::vector<std::uint32_t> words = numbered_tiles(17);
    for (int count = 1; count <= 17; count += 3) {
        std::vector<const std::uint32_t*> tiles;
        for (int k = 0; k < count; ++k) tiles.push_back(&words[((k * 5) % 17) * 256]);  // some repeat
        // Positions cutting the strip at every side and at every column of a tile.
        for (int x = -16 * count + 1; x <= 40; x += 3) {
            for (const int y : {-15, -3, 0, 3, 4, 10, 16, 17, 20, 31, 35}) {
                Canvas fast, each;
                blit_opaque_tiles(fast.view, x, y, tiles.data(), count);
                for (int k = 0; k < count; ++k) blit(each.view, x + 16 * k, y, tiles[k], 16, 16, false);
                ASSERT_EQ(fast.words, each.words) << count << " tiles at " << x << ", " << y;
            }
        }
    }
}

TEST(BlitOpaqueTiles, FarOffOrEmptyStripsChangeNothing) {
    const std::vector<std::uint32_t> words = numbered_tiles(2);
    const std::uint32_t* tiles[] = {&words[0], &words[256]};
    struct Case {
        int x, y, count;
    };
    for (const Case& c : {Case{-1000000000, 10, 2}, Case{1000000000, 10, 2}, Case{10, -1000000000, 2},
                          Case{10, 1000000000, 2}, Case{10, 10, 0}, Case{10, 10, -3}, Case{-32, 10, 2}}) {
        Canvas canvas;
        blit_opaque_tiles(canvas.view, c.x, c.y, tiles, c.count);
        EXPECT_EQ(canvas.words, Canvas().words) << c.x << ", " << c.y << " x " << c.count;
    }
}

TEST(FillRectRows, EveryWidthFillsExactlyItsColumns) {
    for (int width = 1; width <= 34; ++width) {
        for (const int x : {0, 3, 5, 6, 20}) {
            Canvas canvas;
            fill_rect(canvas.view, x, 2, width, 5, 0xFF141828);
            for (int y = 0; y < canvas.height; ++y) {
                for (int cx = 0; cx < canvas.width; ++cx) {
                    const bool in = cx >= x && cx < x + width && y >= 2 && y < 7 && canvas.inside_clip(cx, y);
                    ASSERT_EQ(canvas.at(cx, y), in ? 0xFF141828 : marker) << width << " wide at " << x;
                }
            }
        }
    }
}

}  // namespace
}  // namespace larkspin
