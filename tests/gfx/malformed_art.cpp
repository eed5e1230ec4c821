// Art with a fault, linked in place of gfx/art.cpp: row 3 of the grass is one
// character short. Grass is the first picture decoded, so nothing else of the
// book is ever read.
#include "gfx/art.h"

namespace larkspin {
namespace {

const char* const grass_rows[] = {
    "gggggggggggggggg", "gggggggggggggggg", "gggggggggggggggg", "ggggggggggggggg",
    "gggggggggggggggg", "gggggggggggggggg", "gggggggggggggggg", "gggggggggggggggg",
    "gggggggggggggggg", "gggggggggggggggg", "gggggggggggggggg", "gggggggggggggggg",
    "gggggggggggggggg", "gggggggggggggggg", "gggggggggggggggg", "gggggggggggggggg",
};

}  // namespace

const ArtBook art_book = {
    .grass = {"grass", 16, 16, grass_rows},
    .path = {}, .flowers = {}, .tree = {}, .water = {},
    .robot_front = {}, .robot_back = {}, .robot_side = {},
    .gem = {}, .heart = {}, .shot = {},
    .meadow = {{{'g', 0x62B04A}}, 1},
    .flower_bed = {}, .pond = {}, .jewel = {}, .red_heart = {}, .grey_heart = {},
    .robot = {}, .shot_colours = {}, .players = {},
};

}  // namespace larkspin
