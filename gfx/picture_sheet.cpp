#include "gfx/picture_sheet.h"

#include <algorithm>
#include <cstdio>

#include "sim/match_state.h"

namespace larkspin {
namespace {

constexpr std::uint32_t opaque = 0xFF000000;

bool decode(const CharacterArt& art, const Palette& palette, std::uint32_t* out) {
    return decode_picture(art.name, art.rows, art.width, art.height, palette, out);
}

// The template palettes leave the player's shades at 0; this paints them in.
void set_colour(Palette& palette, char key, std::uint32_t colour) {
    for (int i = 0; i < palette.count; ++i) {
        if (palette.entries[i].key == key) palette.entries[i].colour = colour;
    }
}

// The length of a row, counting no further than one past the limit: enough to
// tell a long row without running through it.
std::int32_t row_length(const char* row, std::int32_t limit) {
    std::int32_t length = 0;
    while (length <= limit && row[length] != '\0') ++length;
    return length;
}

}  // namespace

bool decode_picture(const char* name, const char* const* rows, std::int32_t width, std::int32_t height,
                    const Palette& palette, std::uint32_t* out) {
    for (std::int32_t i = 0; i < height; ++i) {
        const char* row = rows[i];
        if (row_length(row, width) != width) {
            std::fprintf(stderr, "larkspin: picture %s, row %d isn't %d wide\n", name, i, width);
            return false;
        }
        for (std::int32_t j = 0; j < width; ++j) {
            const char c = row[j];
            std::uint32_t word = 0;
            if (c != '.') {
                const int count = palette.count < palette_capacity ? palette.count : palette_capacity;
                int k = 0;
                while (k < count && palette.entries[k].key != c) ++k;
                if (k >= count) {
                    std::fprintf(stderr, "larkspin: picture %s, '%c' isn't in its palette\n", name, c);
                    return false;
                }
                word = opaque | palette.entries[k].colour;
            }
            out[i * width + j] = word;
        }
    }
    return true;
}

bool build_pictures(PictureSheet& sheet) {
    const ArtBook& art = art_book;
    // Tiles by TileKind, then the gem and both hearts; each only if all before it decoded.
    if (!(decode(art.grass, art.meadow, sheet.pictures[Grass]) && decode(art.path, art.meadow, sheet.pictures[Path]) &&
          decode(art.flowers, art.flower_bed, sheet.pictures[Flowers]) &&
          decode(art.tree, art.meadow, sheet.pictures[Tree]) && decode(art.water, art.pond, sheet.pictures[Water]) &&
          decode(art.gem, art.jewel, sheet.gem_picture) && decode(art.heart, art.red_heart, sheet.heart_full) &&
          decode(art.heart, art.grey_heart, sheet.heart_empty))) {
        return false;
    }

    // Frame n is the still water moved n columns to the left, wrapping round.
    const std::uint32_t* still = sheet.pictures[Water];
    for (int n = 0; n < water_frame_count; ++n) {
        std::uint32_t* frame = sheet.pictures[water_frame_first + n];
        for (int row = 0; row < picture_side; ++row) {
            for (int column = 0; column < picture_side; ++column) {
                frame[row * picture_side + column] = still[row * picture_side + (column + n) % picture_side];
            }
        }
    }

    bool ok = true;
    for (int p = 0; p < 4; ++p) {
        const PlayerColours& colours = art.players[p];
        sheet.body_colours[p] = opaque | colours.body;
        sheet.dark_colours[p] = opaque | colours.dark;
        sheet.light_colours[p] = opaque | colours.light;

        Palette robot = art.robot;
        set_colour(robot, 'b', colours.body);
        set_colour(robot, 'd', colours.dark);
        set_colour(robot, 'l', colours.light);
        Palette shot = art.shot_colours;
        set_colour(shot, 'l', colours.light);

        // After a failure the colours are still set, but no more art is decoded.
        std::uint32_t(*robots)[picture_side * picture_side] = &sheet.pictures[robot_picture_first + 3 * p];
        ok = ok && decode(art.robot_front, robot, robots[0]) && decode(art.robot_back, robot, robots[1]) &&
             decode(art.robot_side, robot, robots[2]) && decode(art.shot, shot, sheet.shot_pictures[p]);
    }

    for (int i = 0; i < picture_count; ++i) {
        const std::uint32_t* words = sheet.pictures[i];
        sheet.opaque[i] = std::all_of(words, words + picture_side * picture_side, [](std::uint32_t word) { return word > 0x00FFFFFFu; });
    }
    return ok;
}

}  // namespace larkspin
