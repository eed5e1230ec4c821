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
inline constexpr int picture_side = 16;         // pixels: tiles, water frames and robots are square
inline constexpr int shot_side = 6;             // pixels, square
inline constexpr int gem_side = 8;              // pixels, square
inline constexpr int heart_width = 7;           // pixels
inline constexpr int heart_height = 6;          // pixels

struct PictureSheet {
    std::uint32_t pictures[picture_count][picture_side * picture_side];  // tiles by TileKind 0..4, water, robots
    std::uint32_t shot_pictures[4][shot_side * shot_side];               // by player
    std::uint32_t gem_picture[gem_side * gem_side];
    std::uint32_t heart_full[heart_width * heart_height];                // red
    std::uint32_t heart_empty[heart_width * heart_height];               // the same heart in grey
    std::uint32_t body_colours[4];                                       // by player, opaque pixel words
    std::uint32_t dark_colours[4];
    std::uint32_t light_colours[4];
    bool opaque[picture_count];  // pictures[i] has no transparent word: its rows copy whole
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
