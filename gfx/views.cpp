#include "gfx/views.h"

#include <algorithm>

#include "gfx/draw.h"
#include "gfx/label.h"

namespace larkspin {
namespace {

constexpr std::uint32_t status_background = 0xFF141828;
constexpr std::uint32_t text_shadow = 0xFF101018;
constexpr std::uint32_t plain_text = 0xFFF4F4F4;

// The view's layout, in pixels from the view's top-left corner.
constexpr int status_height = 11;    // the status bar, above its body-coloured line
constexpr int camera_robot_x = 120;  // where the camera shows its robot's centre,
constexpr int camera_robot_y = 85;   //   away from the arena's edges
constexpr int status_text_y = 3;     // top of the status bar's texts and hearts
constexpr int player_label_x = 4;    // "P1" .. "P4"
constexpr int hearts_x = 211;        // left edge of the first of the three hearts
constexpr int heart_spacing = 9;     // from one heart's left edge to the next
constexpr int wins_y = 62;           // "Pn WINS!", scale 3
constexpr int next_round_y = 88;     // "NEXT ROUND IN n", scale 1
constexpr int down_y = 66;           // "DOWN", scale 2
constexpr int back_in_y = 84;        // "BACK IN n", scale 1

// Tiles a view can straddle: one more than fit whole (11 rows, 16 columns).
constexpr int tile_rows_shown = view_height / tile_size + 1;
constexpr int tile_columns_shown = view_width / tile_size + 1;
static_assert(picture_side == tile_size, "a tile's picture covers exactly its tile");

// Arena pixel shown at a view's top-left corner. At the top the camera may
// look 11 pixels above the arena so that row 0 shows below the status bar.
struct Camera {
    std::int32_t x;  // 0 .. 528
    std::int32_t y;  // -11 .. 416
};

Camera camera_on(const Robot& robot) {
    return {std::clamp(robot.x / sub_pixels_per_pixel - camera_robot_x, 0, arena_width - view_width),
            std::clamp(robot.y / sub_pixels_per_pixel - camera_robot_y, -status_height, arena_height - view_height)};
}

// Seconds left, rounded up (300 frames show 5, 241 show 5, 240 show 4).
std::int64_t seconds_left(std::int32_t frames) { return (std::int64_t{frames} + 59) / 60; }

// The pictures of the five TileKinds in this frame (water by frame number),
// and whether all five are opaque, so that whole rows of tiles can be copied.
struct TilePictures {
    const std::uint32_t* by_kind[Water + 1];
    bool opaque;
};

TilePictures tile_pictures(const MatchState& state, const PictureSheet& sheet) {
    const int water = water_frame_first + static_cast<int>((state.frame / 10) % water_frame_count);
    TilePictures tiles = {{sheet.pictures[Grass], sheet.pictures[Path], sheet.pictures[Flowers], sheet.pictures[Tree],
                           sheet.pictures[water]},
                          true};
    for (int kind = Grass; kind < Water; ++kind) tiles.opaque = tiles.opaque && sheet.opaque[kind];
    tiles.opaque = tiles.opaque && sheet.opaque[water];
    return tiles;
}

void draw_tiles(const View& view, const MatchState& state, const TilePictures& pictures, Camera cam, int ox,
                int oy) {
    const int tx0 = cam.x / tile_size;
    const int ty0 = cam.y / tile_size;  // truncates toward zero: row 0 for -11 .. 15
    const int tx_end = std::min(tx0 + tile_columns_shown, arena_columns);
    const int ty_end = std::min(ty0 + tile_rows_shown, arena_rows);
    const int x = ox + tile_size * tx0 - cam.x;
    for (int ty = ty0; ty < ty_end; ++ty) {
        const int y = oy + tile_size * ty - cam.y;
        const std::uint8_t* row = &state.tiles[ty * arena_columns];
        const std::uint32_t* strip[tile_columns_shown];
        for (int tx = tx0; tx < tx_end; ++tx) {
            // Only TileKinds have pictures. Any other byte (a damaged
            // savestate) walks like grass, so it is drawn as grass.
            const std::uint8_t tile = row[tx];
            strip[tx - tx0] = pictures.by_kind[tile <= Water ? tile : std::uint8_t{Grass}];
        }
        if (pictures.opaque) {
            blit_opaque_tiles(view, x, y, strip, tx_end - tx0);
            continue;
        }
        for (int k = 0; k < tx_end - tx0; ++k) {
            blit(view, x + tile_size * k, y, strip[k], picture_side, picture_side, false);
        }
    }
}

// A picture on the meadow (gem, robot or shot), placed in the arena: where
// its top-left corner goes, in pixels. The list is made once per frame in
// drawing order and then drawn into each view.
struct Sprite {
    std::int64_t x, y;
    const std::uint32_t* picture;
    std::int32_t width, height;
    bool mirror;
};

struct SpriteList {
    Sprite sprites[gem_slots + player_count + shot_slots];
    int count;
};

void add_sprite(SpriteList& list, std::int64_t x, std::int64_t y, const std::uint32_t* picture, std::int32_t width,
                std::int32_t height, bool mirror) {
    list.sprites[list.count++] = {x, y, picture, width, height, mirror};
}

// Each gem one pixel higher during every other span of 12 frames, neighbouring
// slots in opposite phase.
void list_gems(const MatchState& state, const PictureSheet& sheet, SpriteList& list) {
    for (int i = 0; i < gem_slots; ++i) {
        const Gem& gem = state.gems[i];
        if (gem.active == 0) continue;
        const std::int64_t bob = (state.frame / 12 + static_cast<std::uint32_t>(i)) % 2;
        add_sprite(list, std::int64_t{gem.x} - gem_side / 2, std::int64_t{gem.y} - gem_side / 2 - bob,
                   sheet.gem_picture, gem_side, gem_side, false);
    }
}

void list_robots(const MatchState& state, const PictureSheet& sheet, SpriteList& list) {
    for (int q = 0; q < player_count; ++q) {
        const Robot& robot = state.robots[q];
        if (!robot_in_play(robot)) continue;
        if (robot.blink_timer > 0 && (robot.blink_timer & 4) != 0) continue;  // 4 frames hidden, 4 shown
        const std::uint32_t(*poses)[picture_side * picture_side] = &sheet.pictures[robot_picture_first + 3 * q];
        const std::uint32_t* picture = poses[0];  // front, also for any unknown pose
        bool mirror = false;
        switch (robot.pose) {
            case 1: picture = poses[1]; break;
            case 2: picture = poses[2]; mirror = true; break;  // the side art faces right
            case 3: picture = poses[2]; break;
            default: break;
        }
        const int bob = robot.walk_frames > 0 ? (robot.walk_frames / 6) % 2 : 0;
        add_sprite(list, robot.x / sub_pixels_per_pixel - picture_side / 2,
                   robot.y / sub_pixels_per_pixel - picture_side / 2 - bob, picture, picture_side, picture_side,
                   mirror);
    }
}

void list_shots(const MatchState& state, const PictureSheet& sheet, SpriteList& list) {
    for (const Shot& shot : state.shots) {
        // A shot without a player has no picture (only a damaged savestate holds one).
        if (shot.active == 0 || shot.owner >= player_count) continue;
        add_sprite(list, shot.x / sub_pixels_per_pixel - shot_side / 2, shot.y / sub_pixels_per_pixel - shot_side / 2,
                   sheet.shot_pictures[shot.owner], shot_side, shot_side, false);
    }
}

// Gems, then robots (a higher player over a lower one), then shots over all.
void list_sprites(const MatchState& state, const PictureSheet& sheet, SpriteList& list) {
    list.count = 0;
    list_gems(state, sheet, list);
    list_robots(state, sheet, list);
    list_shots(state, sheet, list);
}

// Sprites wholly outside the view are passed over without a call. Screen
// positions go through 64 bits: a gem placed far outside the arena (only a
// damaged savestate holds one) must not overflow, it is just off-view.
void draw_sprites(const View& view, const SpriteList& list, Camera cam, int ox, int oy) {
    const std::int64_t right = std::int64_t{view.clip_x} + view.clip_width;
    const std::int64_t bottom = std::int64_t{view.clip_y} + view.clip_height;
    for (int i = 0; i < list.count; ++i) {
        const Sprite& s = list.sprites[i];
        const std::int64_t x = ox + s.x - cam.x;
        const std::int64_t y = oy + s.y - cam.y;
        if (x + s.width <= view.clip_x || x >= right || y + s.height <= view.clip_y || y >= bottom) continue;
        blit(view, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), s.picture, s.width, s.height, s.mirror);
    }
}

void draw_status_bar(const View& view, const Robot& robot, const PictureSheet& sheet, int p, int ox, int oy) {
    fill_rect(view, ox, oy, view_width, status_height, status_background);
    fill_rect(view, ox, oy + status_height, view_width, 1, sheet.body_colours[p]);
    char text[16];
    write_label(text, sizeof text, "P", p + 1, 0, "");
    draw_text(view, ox + player_label_x, oy + status_text_y, text, sheet.light_colours[p], 1);
    write_label(text, sizeof text, "GEMS ", robot.gems, 2, "");
    draw_text(view, ox + (view_width - text_width(text, 1)) / 2, oy + status_text_y, text, plain_text, 1);
    for (int i = 0; i < 3; ++i) {
        blit(view, ox + hearts_x + heart_spacing * i, oy + status_text_y,
             i < robot.hearts ? sheet.heart_full : sheet.heart_empty, heart_width, heart_height, false);
    }
}

// A line of text centred in the view, with its shadow one text pixel (scale
// screen pixels) down and right.
void draw_centred(const View& view, int ox, int y, const char* text, std::uint32_t colour, int scale) {
    const int x = ox + (view_width - text_width(text, scale)) / 2;
    draw_text(view, x + scale, y + scale, text, text_shadow, scale);
    draw_text(view, x, y, text, colour, scale);
}

void draw_banner(const View& view, const MatchState& state, const PictureSheet& sheet, int p, int ox, int oy) {
    char text[24];
    if (state.round_over == 1) {
        // A winner outside 0..3 (only in a damaged savestate) has no colour of its own.
        const bool known = state.winner >= 0 && state.winner < player_count;
        write_label(text, sizeof text, "P", std::int64_t{state.winner} + 1, 0, " WINS!");
        draw_centred(view, ox, oy + wins_y, text, known ? sheet.light_colours[state.winner] : plain_text, 3);
        write_label(text, sizeof text, "NEXT ROUND IN ", seconds_left(state.next_round_timer), 0, "");
        draw_centred(view, ox, oy + next_round_y, text, plain_text, 1);
    } else if (!robot_in_play(state.robots[p])) {
        draw_centred(view, ox, oy + down_y, "DOWN", sheet.light_colours[p], 2);
        write_label(text, sizeof text, "BACK IN ", seconds_left(state.robots[p].down_timer), 0, "");
        draw_centred(view, ox, oy + back_in_y, text, plain_text, 1);
    }
}

void draw_border(const View& view, const PictureSheet& sheet, int p, int ox, int oy) {
    const std::uint32_t colour = sheet.dark_colours[p];
    fill_rect(view, ox, oy, view_width, 1, colour);
    fill_rect(view, ox, oy + view_height - 1, view_width, 1, colour);
    fill_rect(view, ox, oy, 1, view_height, colour);
    fill_rect(view, ox + view_width - 1, oy, 1, view_height, colour);
}

}  // namespace

void render_views(const MatchState& state, const PictureSheet& sheet,
                  std::uint32_t (&framebuffer)[screen_width * screen_height]) {
    const TilePictures tiles = tile_pictures(state, sheet);
    SpriteList sprites;
    list_sprites(state, sheet, sprites);
    for (int p = 0; p < player_count; ++p) {
        const int ox = view_rect(p).x;
        const int oy = view_rect(p).y;
        const View view = {framebuffer, screen_width, ox, oy, view_width, view_height};
        // The status bar and the border paint over the view's top 12 rows,
        // its bottom row and its outer columns whatever lies beneath, so the
        // meadow and everything on it is drawn only inside them.
        const View meadow = {framebuffer, screen_width, ox + 1, oy + status_height + 1, view_width - 2,
                             view_height - status_height - 2};
        const Camera cam = camera_on(state.robots[p]);
        // Back to front: later layers paint over earlier ones.
        draw_tiles(meadow, state, tiles, cam, ox, oy);
        draw_sprites(meadow, sprites, cam, ox, oy);
        draw_status_bar(view, state.robots[p], sheet, p, ox, oy);
        draw_banner(view, state, sheet, p, ox, oy);
        draw_border(view, sheet, p, ox, oy);
    }
}

}  // namespace larkspin
