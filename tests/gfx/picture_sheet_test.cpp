// The picture sheet built from the real art, and decode_picture on small
// malformed pieces of art.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "gfx/art.h"
#include "gfx/picture_sheet.h"

namespace larkspin {
namespace {

// Checks the decoded pictures against the character art they came from, then feeds decode_picture
// tiny pictures with known faults. The sheet tests share one sheet, built on the first call here
// and only read afterwards; a failed build is reported again in each test that asks for it.
// expect_key walks the art and the decoded words together, so those tests name art characters
// rather than pixel positions. The decode_picture tests don't use the sheet: decode gives them a
// fresh result with its own captured messages.
const PictureSheet& sheet() {
    static PictureSheet built{};
    // The initialiser runs once, so stderr is captured for that one build. GoogleTest allows one
    // stderr capture at a time, so sheet() must not be called for the first time while another
    // capture is open.
    static const bool ok = [] {
        testing::internal::CaptureStderr();
        const bool result = build_pictures(built);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        return result;
    }();
    EXPECT_TRUE(ok);
    return built;
}

// Each player has three pictures in a row, front, back and side: robot(3, 2) is the side of player
// 3, 11 after robot_picture_first.
const std::uint32_t* robot(int player, int pose) { return sheet().pictures[robot_picture_first + 3 * player + pose]; }

// Every pixel whose art character is `key` holds `word`; returns how many there are.
int expect_key(const CharacterArt& art, const std::uint32_t* picture, char key, std::uint32_t word) {
    int found = 0;
    for (int r = 0; r < art.height; ++r) {
        for (int c = 0; c < art.width; ++c) {
            if (art.rows[r][c] != key) continue;
            ++found;
            EXPECT_EQ(picture[r * art.width + c], word) << art.name << " '" << key << "' at " << c << ", " << r;
        }
    }
    // Callers require more than 0, because a key that is missing from the art would otherwise pass
    // without comparing a single pixel.
    return found;
}

TEST(PictureSheet, TilesAreOpaqueAndSpritesTransparentExactlyWhereTheArtHasDots) {
    const ArtBook& art = art_book;
    struct Case {
        const CharacterArt& art;
        const std::uint32_t* picture;
    };
    const Case cases[] = {
        {art.grass, sheet().pictures[0]},  {art.path, sheet().pictures[1]},     {art.flowers, sheet().pictures[2]},
        {art.tree, sheet().pictures[3]},   {art.water, sheet().pictures[4]},    {art.robot_front, robot(0, 0)},
        {art.robot_back, robot(1, 1)},     {art.robot_side, robot(3, 2)},       {art.gem, sheet().gem_picture},
        {art.heart, sheet().heart_full},   {art.heart, sheet().heart_empty},    {art.shot, sheet().shot_pictures[2]},
    };
    for (const Case& c : cases) {
        for (int r = 0; r < c.art.height; ++r) {
            for (int k = 0; k < c.art.width; ++k) {
                const bool dot = c.art.rows[r][k] == '.';
                const std::uint32_t word = c.picture[r * c.art.width + k];
                EXPECT_EQ(word == 0, dot) << c.art.name << " at " << k << ", " << r;
                if (!dot) {
                    EXPECT_EQ(word >> 24, 0xFFu) << c.art.name << " at " << k << ", " << r;
                }
            }
        }
    }
    // The loop above would accept a dot in a tile's art as long as it decoded to 0; this one rules
    // dots out of the five tiles altogether.
    for (int tile = 0; tile <= 4; ++tile) {
        for (const std::uint32_t word : sheet().pictures[tile]) ASSERT_NE(word, 0u) << "tile " << tile;
    }
}

TEST(PictureSheet, DecodesTheArtThroughItsPalette) {
    EXPECT_GT(expect_key(art_book.tree, sheet().pictures[3], 'K', 0xFF15421D), 0);
    EXPECT_GT(expect_key(art_book.flowers, sheet().pictures[2], 'y', 0xFFFFE36E), 0);
    EXPECT_GT(expect_key(art_book.gem, sheet().gem_picture, 'C', 0xFF1A9CB0), 0);
    // The same heart, red while it counts and grey once lost.
    EXPECT_EQ(sheet().heart_full[1 * 7 + 1], 0xFFFF9AA8u);
    EXPECT_EQ(sheet().heart_empty[1 * 7 + 1], 0xFF4A4E62u);
}

TEST(PictureSheet, RecoloursRobotsAndShotsPerPlayer) {
    EXPECT_GT(expect_key(art_book.robot_front, robot(2, 0), 'l', 0xFFFFE38A), 0);
    EXPECT_GT(expect_key(art_book.robot_front, robot(2, 0), 'b', 0xFFE8B830), 0);
    EXPECT_GT(expect_key(art_book.robot_side, robot(1, 2), 'd', 0xFF2A4A9A), 0);
    // The visor key 'v' keeps one colour for the four players, unlike 'l', 'b' and 'd', which
    // follow the player.
    for (int p = 0; p < 4; ++p) EXPECT_GT(expect_key(art_book.robot_front, robot(p, 0), 'v', 0xFF1E2433), 0);
    EXPECT_GT(expect_key(art_book.shot, sheet().shot_pictures[0], 'l', 0xFFFF9A8A), 0);
    EXPECT_GT(expect_key(art_book.shot, sheet().shot_pictures[0], 'w', 0xFFFFFFFF), 0);
    EXPECT_GT(expect_key(art_book.shot, sheet().shot_pictures[3], 'l', 0xFFD4AAFF), 0);
    EXPECT_EQ(sheet().body_colours[1], 0xFF4A7CE0u);
    EXPECT_EQ(sheet().dark_colours[3], 0xFF683A9Au);
    EXPECT_EQ(sheet().light_colours[0], 0xFFFF9A8Au);
}

TEST(PictureSheet, WaterFramesMoveTheStillWaterLeftAndWrap) {
    struct Case {
        int frame, column, still_column;
    };
    // Column c of frame f shows still column (c + f) % 16. Frame 8, column 10 gives 18 % 16 = 2,
    // and frame 15, column 1 wraps to 0.
    const Case cases[] = {{0, 0, 0}, {0, 9, 9}, {1, 0, 1}, {1, 15, 0}, {15, 0, 15}, {15, 1, 0}, {8, 10, 2}};
    const std::uint32_t* still = sheet().pictures[4];
    for (const Case& c : cases) {
        const std::uint32_t* frame = sheet().pictures[water_frame_first + c.frame];
        for (int row = 0; row < 16; ++row) {
            EXPECT_EQ(frame[row * 16 + c.column], still[row * 16 + c.still_column])
                << "frame " << c.frame << ", column " << c.column << ", row " << row;
        }
    }
    // The still water is not the same in every column, so the cases above say something.
    EXPECT_NE(still[3 * 16 + 1], still[3 * 16 + 2]);
}

TEST(PictureSheet, BuildingTwiceGivesTheSameSheet) {
    PictureSheet again{};
    ASSERT_TRUE(build_pictures(again));
    // Compares the two objects whole, so a field added to PictureSheet is covered without a change
    // here.
    EXPECT_EQ(std::memcmp(&again, &sheet(), sizeof again), 0);
}

TEST(PictureSheet, MarksOpaqueExactlyThePicturesWithoutATransparentWord) {
    const PictureSheet& built = sheet();
    for (int i = 0; i < picture_count; ++i) {
        bool any_transparent = false;
        // Transparent means a top byte of 0, not just the word 0, so a word such as 0x00ABCDEF
        // would also make its picture not opaque.
        for (const std::uint32_t word : built.pictures[i]) any_transparent = any_transparent || word <= 0x00FFFFFF;
        EXPECT_EQ(built.opaque[i], !any_transparent) << "picture " << i;
    }
    // The tiles and the water frames are the ones copied row by row.
    for (int i = 0; i < robot_picture_first; ++i) EXPECT_TRUE(built.opaque[i]) << "picture " << i;
}

// decode_picture on art small enough to see the fault.
const Palette two_colours = {{{'a', 0x102030}, {'A', 0x405060}}, 2};

// `out` has room for exactly six words, so the art passed to decode can't be larger than 3 x 2 or
// 2 x 3.
struct Decoded {
    bool ok;
    std::string messages;
    std::uint32_t out[6];
};

// Fills `out` with a word that none of the palettes here can produce, so the caller can tell which
// words decode_picture reached before it stopped.
Decoded decode(const char* const* rows, int width, int height, const Palette& palette) {
    Decoded d{};
    for (std::uint32_t& word : d.out) word = 0x12345678;
    testing::internal::CaptureStderr();
    d.ok = decode_picture("tiny", rows, width, height, palette, d.out);
    d.messages = testing::internal::GetCapturedStderr();
    return d;
}

TEST(DecodePicture, MapsDotsToZeroAndKeysToOpaqueColours) {
    const char* rows[] = {"aA.", ".Aa"};
    const Decoded d = decode(rows, 3, 2, two_colours);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.messages, "");
    const std::uint32_t expected[] = {0xFF102030, 0xFF405060, 0, 0, 0xFF405060, 0xFF102030};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d.out[i], expected[i]) << i;
}

TEST(DecodePicture, ReportsTheFirstMalformedRowAndStopsThere) {
    struct Case {
        const char* what;
        const char* rows[3];
        const Palette& palette;
        const char* message;
        int written;  // words decoded before the fault
    };
    // The array holds 'a' but the count is 0: the count decides what is in the palette, so looking
    // up 'a' must fail.
    const Palette empty = {{{'a', 0x102030}}, 0};
    // A row's width is checked before any of it is decoded, while a missing key is found on the
    // way. So the short row 1 leaves just the 2 words of row 0, but "aB" in row 1 leaves 2 + 1 =
    // 3.
    const Case cases[] = {
        {"short row", {"aa", "a", "aa"}, two_colours, "larkspin: picture tiny, row 1 isn't 2 wide\n", 2},
        {"long row", {"aa", "aa", "aaa"}, two_colours, "larkspin: picture tiny, row 2 isn't 2 wide\n", 4},
        {"empty first row", {"", "aa", "aa"}, two_colours, "larkspin: picture tiny, row 0 isn't 2 wide\n", 0},
        {"missing key", {"aA", "aB", "aa"}, two_colours, "larkspin: picture tiny, 'B' isn't in its palette\n", 3},
        {"keys are case-sensitive", {"aA", "AA", "ab"}, two_colours,
         "larkspin: picture tiny, 'b' isn't in its palette\n", 5},
        {"palette with no entries", {"..", "a.", ".."}, empty, "larkspin: picture tiny, 'a' isn't in its palette\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(c.rows, 2, 3, c.palette);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.messages, c.message);
        // Tests both directions: words before the fault must have been written, and words from the
        // fault on must still hold the filler.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(d.out[i] != 0x12345678, i < c.written) << "word " << i;
    }
}

}  // namespace
}  // namespace larkspin
