// The character art of every picture in the game and the palettes it is
// painted with. One character is one pixel: "." is transparent, any other
// character is a key (case-sensitive) into the picture's palette. Colours
// here are 0xRRGGBB; the picture sheet adds the opaque top byte when it
// decodes the art. There are no image files: this is all the art there is.
#pragma once

#include <cstdint>

namespace larkspin {

inline constexpr int palette_capacity = 12;

struct PaletteEntry {
    char key;              // the art character this entry paints
    std::uint32_t colour;  // 0xRRGGBB
};

struct Palette {
    PaletteEntry entries[palette_capacity];  // searched in order; the first match wins
    std::int32_t count;                      // entries in use, 0..12
};

// One picture as text.
struct CharacterArt {
    const char* name;         // names the picture in error messages
    std::int32_t width;       // pixels; every row must be exactly this long
    std::int32_t height;      // pixels, the number of rows
    const char* const* rows;  // `height` zero-terminated rows, top first
};

// The three shades a player's robot and shots are painted in.
struct PlayerColours {
    std::uint32_t body;   // 0xRRGGBB
    std::uint32_t dark;   // 0xRRGGBB, shading and the border of the view
    std::uint32_t light;  // 0xRRGGBB, highlights, shots and the player's texts
};

struct ArtBook {
    CharacterArt grass, path, flowers, tree, water;    // 16 x 16 tiles, fully opaque
    CharacterArt robot_front, robot_back, robot_side;  // 16 x 16; side faces right
    CharacterArt gem;                                  // 8 x 8
    CharacterArt heart;                                // 7 wide x 6 high
    CharacterArt shot;                                 // 6 x 6
    Palette meadow;        // grass, path and tree
    Palette flower_bed;    // flowers
    Palette pond;          // water
    Palette jewel;         // gem
    Palette red_heart;     // a heart left
    Palette grey_heart;    // a heart lost
    Palette robot;         // "b", "d", "l" are filled in per player (colour 0 here)
    Palette shot_colours;  // "l" is filled in per player (colour 0 here)
    PlayerColours players[4];  // by player 0..3 (shown as P1..P4)
};

extern const ArtBook art_book;

}  // namespace larkspin
