/*
 * Holds the pictures as string rows in file-private arrays; art_book pairs each with its name and
 * size and carries the palettes and player colours, so other code reaches the rows only through
 * it. A letter has no colour of its own: w is white in flower_bed but blue in pond, so a drawing
 * must be decoded with the palette meant for it. The rows carry no size, so reshaping a drawing
 * means changing its numbers in art_book too.
 */
#include "gfx/art.h"

namespace larkspin {
namespace {

// The border is plain g, so no mark is cut off where tiles repeat. Keep the comma after each row:
// without it two strings join into one of 32 characters and the array is a row short.
const char* const grass_rows[] = {
    "gggggggggggggggg",
    "gggggggggggGgggg",
    "ggGgggggggGlGggg",
    "gGlGgggggggggggg",
    "gggggggggggggggg",
    "gggggggggggggggg",
    "ggggggggGggggggg",
    "gggggggGlGgggggg",
    "gggggggggggggggg",
    "gggggggggggggGgg",
    "ggGgggggggggGlGg",
    "gGlGgggggggggggg",
    "gggggggggggggggg",
    "ggggggggggGggggg",
    "gggggggggGlGgggg",
    "gggggggggggggggg",
};

const char* const path_rows[] = {
    "ssssssssssssssss",
    "ssssssssSsssssss",
    "sSssssssssssssss",
    "sssssssssssssLss",
    "ssssssssssssssss",
    "ssssSsssssssssss",
    "ssssssssssssSsss",
    "ssssssssssssssss",
    "sssLssssssssssss",
    "ssssssssssSsssss",
    "ssssssssssssssss",
    "sSssssssssssssss",
    "ssssssssLsssssss",
    "ssssssssssssssSs",
    "ssssssSsssssssss",
    "ssssssssssssssss",
};

// The g and G of flower_bed repeat the meadow values 0x62B04A and 0x4C9638; change both palettes
// together or a seam shows against the grass.
const char* const flowers_rows[] = {
    "gggggggggggggggg",
    "gggrgggggggggggg",
    "ggrwrgggggggyggg",
    "gggrgggggggywygg",
    "gggGggggggggyggg",
    "ggggggggggggGggg",
    "gggggggggggggggg",
    "ggggggggwggggggg",
    "gggggggwywgggggg",
    "ggggggggwggggggg",
    "ggggggggGggggggg",
    "ggyggggggggggrgg",
    "gywygggggggggrwr",
    "ggyggggggggggrgg",
    "ggGgggggggggggGg",
    "gggggggggggggggg",
};

// The corners are g, not dots: a tile must be opaque, so the ground around the crown is part of
// the drawing.
const char* const tree_rows[] = {
    "gggggKKKKKKggggg",
    "gggKKtthhttKKggg",
    "ggKtthhhhtttTKgg",
    "gKtthhhtttttTTKg",
    "gKthhttttttttTKg",
    "KtthttttttttTTTK",
    "KttttttttttTTTTK",
    "KtttttttttTTTTTK",
    "gKtttttttTTTTTKg",
    "gKTtttTTTTTTTTKg",
    "ggKTTTTTTTTTTKgg",
    "gggKKTTTTTTKKggg",
    "gggggKKbbKKggggg",
    "GggggggbbgggggGg",
    "gggggggbbggggggg",
    "ggggggGbbGgggggg",
};

const char* const water_rows[] = {
    "wwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwww",
    "wwffwwwwwwwwwwww",
    "wfwwfwwwwwwwwwww",
    "wwwwwwwwwwwwwwww",
    "wwwwwwwwwWWwwwww",
    "wwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwww",
    "wwwwwwwwwwffwwww",
    "wwwwwwwwwfwwfwww",
    "wwwwwwwwwwwwwwww",
    "wwWWwwwwwwwwwwww",
    "wwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwww",
    "wwwwwffwwwwwwwww",
    "wwwwfwwfwwwwwwww",
};

const char* const robot_front_rows[] = {
    "................",
    ".......kk.......",
    "......kllk......",
    "....kkkkkkkk....",
    "...kbbbbbbbbk...",
    "..kbllbbbbbbdk..",
    "..kbvvvvvvvvdk..",
    "..kbveevveevdk..",
    "..kbvvvvvvvvdk..",
    "..kbbbbbbbbbdk..",
    "...kddddddddk...",
    "....kkkkkkkk....",
    "...kbk....kbk...",
    "...kdk....kdk...",
    "...kkk....kkk...",
    "................",
};

// Keeps the front view's outline pixel for pixel, so turning round changes only the inside.
const char* const robot_back_rows[] = {
    "................",
    ".......kk.......",
    "......kllk......",
    "....kkkkkkkk....",
    "...kbbbbbbbbk...",
    "..kbllbbbbbbdk..",
    "..kbbbbbbbbbdk..",
    "..kbbkddddkbdk..",
    "..kbbbbbbbbbdk..",
    "..kbbbbbbbbbdk..",
    "...kddddddddk...",
    "....kkkkkkkk....",
    "...kbk....kbk...",
    "...kdk....kdk...",
    "...kkk....kkk...",
    "................",
};

// Mirroring for the other direction turns column c into 15 - c. The body spans columns 2 to 13,
// which map onto each other, so the mirrored robot stays in place.
const char* const robot_side_rows[] = {
    "................",
    "......kk........",
    ".....kllk.......",
    "....kkkkkkkk....",
    "...kbbbbbbbbk...",
    "..kbllbbbbbbbk..",
    "..kbbbbbvvvvvk..",
    "..kbbbbbvevvek..",
    "..kbbbbbvvvvvk..",
    "..kbbbbbbbbbdk..",
    "...kddddddddk...",
    "....kkkkkkkk....",
    "....kbk..kbk....",
    "....kdk..kdk....",
    "....kkk..kkk....",
    "................",
};

const char* const gem_rows[] = {
    "...kk...",
    "..kwck..",
    ".kwccck.",
    "kwccccCk",
    "kcccccCk",
    ".kcccCk.",
    "..kcCk..",
    "...kk...",
};

const char* const heart_rows[] = {
    ".rr.rr.",
    "rhrrrrr",
    "rrrrrrr",
    ".rrrrr.",
    "..rrr..",
    "...r...",
};

const char* const shot_rows[] = {
    "..ll..",
    ".lwwl.",
    "lwwwwl",
    "lwwwwl",
    ".lwwl.",
    "..ll..",
};
}  // namespace

// The number closing each palette is counted by hand: too low hides the last keys from a lookup,
// too high lets in zero-filled entries. Meadow already fills all 12 places, so another key there
// needs a larger palette_capacity. Both heart palettes define r and h, which lets one drawing
// serve for a heart left or lost.
const ArtBook art_book = {
    .grass = {"grass", 16, 16, grass_rows},
    .path = {"path", 16, 16, path_rows},
    .flowers = {"flowers", 16, 16, flowers_rows},
    .tree = {"tree", 16, 16, tree_rows},
    .water = {"water", 16, 16, water_rows},
    .robot_front = {"robot", 16, 16, robot_front_rows},
    .robot_back = {"robot", 16, 16, robot_back_rows},
    .robot_side = {"robot", 16, 16, robot_side_rows},
    .gem = {"gem", 8, 8, gem_rows},
    .heart = {"heart", 7, 6, heart_rows},
    .shot = {"shot", 6, 6, shot_rows},
    .meadow = {{{'g', 0x62B04A}, {'G', 0x4C9638}, {'l', 0x7CC85C}, {'s', 0xE4C78E},
                {'S', 0xCDAE72}, {'L', 0xF2DDAE}, {'t', 0x2F8A3A}, {'T', 0x1F6B2C},
                {'h', 0x4CAE4F}, {'K', 0x15421D}, {'b', 0x6B4A2E}, {'r', 0xF0648C}},
               12},
    .flower_bed = {{{'g', 0x62B04A}, {'G', 0x4C9638}, {'r', 0xF0648C}, {'y', 0xFFE36E},
                    {'w', 0xF8F8F8}},
                   5},
    .pond = {{{'w', 0x3C8ED8}, {'W', 0x2B6EB4}, {'f', 0xA6D6F6}}, 3},
    .jewel = {{{'k', 0x183848}, {'c', 0x4DD8E8}, {'C', 0x1A9CB0}, {'w', 0xF4FFFF}}, 4},
    .red_heart = {{{'r', 0xE8344C}, {'h', 0xFF9AA8}}, 2},
    .grey_heart = {{{'r', 0x3A3E52}, {'h', 0x4A4E62}}, 2},
    .robot = {{{'k', 0x1A1A24}, {'v', 0x1E2433}, {'e', 0x7FF6FF}, {'b', 0}, {'d', 0}, {'l', 0}}, 6},
    .shot_colours = {{{'l', 0}, {'w', 0xFFFFFF}}, 2},
    .players = {{0xE05050, 0x982C2C, 0xFF9A8A},
                {0x4A7CE0, 0x2A4A9A, 0x9AC0FF},
                {0xE8B830, 0xA07818, 0xFFE38A},
                {0xA060E0, 0x683A9A, 0xD4AAFF}},
};

}  // namespace larkspin
