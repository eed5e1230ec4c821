// The picture sheet: every picture of the game, decoded once at start-up from
// the character art built into the core (gfx/art.h), plus the three colours
// of each player. Read-only once built; not part of any savestate.
//
// Pixel words are 0xAARRGGBB: 0 is transparent, drawn colours carry 0xFF in
// the top byte. Pictures are row-major, their row stride is their width.
#pragma once

#include <cstdint>

#include "gfx/art.h"

namespace larkspin {

inline constexpr int picture_count = 33;
inline constexpr int water_frame_first = 5;     // pictures[5 + n], n = 0..15
inline constexpr int water_frame_count = 16;
inline constexpr int robot_picture_first = 21;  // pictures[21 + 3p + k], k: 0 front, 1 back, 2 side

struct PictureSheet {
    std::uint32_t pictures[picture_count][16 * 16];  // tiles by TileKind 0..4, water frames, robots
    std::uint32_t shot_pictures[4][6 * 6];           // by player
    std::uint32_t gem_picture[8 * 8];
    std::uint32_t heart_full[7 * 6];                 // 7 wide, 6 high, red
    std::uint32_t heart_empty[7 * 6];                // the same heart in grey
    std::uint32_t body_colours[4];                   // by player, opaque pixel words
    std::uint32_t dark_colours[4];
    std::uint32_t light_colours[4];
    bool opaque[picture_count];                      // pictures[i] has no transparent word: its rows copy whole
};

// Decodes height rows of exactly width characters into out (width x height
// words, row-major): "." gives 0, any other character its palette colour made
// opaque. On a row of the wrong length or a character the palette lacks it
// prints one line on stderr naming the picture and returns false; what was
// decoded before that stays written.
bool decode_picture(const char* name, const char* const* rows, std::int32_t width, std::int32_t height,
                    const Palette& palette, std::uint32_t* out);

// Decodes all art into the sheet; false (details already on stderr) when a
// picture is malformed. Decoding stops at the first malformed picture.
bool build_pictures(PictureSheet& sheet);

}  // namespace larkspin
