#include "gfx/views.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "gfx/draw.h"

namespace larkspin {
namespace {

constexpr std::uint32_t status_background = 0xFF141828;
constexpr std::uint32_t text_shadow = 0xFF101018;
constexpr std::uint32_t plain_text = 0xFFF4F4F4;

constexpr int status_height = 11;  // pixels of bar above the body-coloured line
constexpr int tile_rows_shown = 11;
constexpr int tile_columns_shown = 16;

// Arena pixel shown at a view's top-left corner. At the top the camera may
// look 11 pixels above the arena so that row 0 shows below the status bar.
struct Camera {
    std::int32_t x;  // 0 .. 528
    std::int32_t y;  // -11 .. 416
};

Camera camera_on(const Robot& robot) {
    return {std::clamp(robot.x / 16 - 120, 0, arena_width - view_width),
            std::clamp(robot.y / 16 - 85, -status_height, arena_height - view_height)};
}

// Seconds left, rounded up (300 frames show 5, 241 show 5, 240 show 4).
long long seconds_left(std::int32_t frames) { return (static_cast<long long>(frames) + 59) / 60; }

// Screen coordinates go through 64 bits: a gem placed far outside the arena
// (only a damaged savestate holds one) must not overflow, it is just off-view.
std::int32_t on_screen(std::int64_t position) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(position, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

// Only TileKinds have pictures. Any other byte (a damaged savestate) walks like
// grass, so it is drawn as grass.
const std::uint32_t* tile_picture(const PictureSheet& sheet, std::uint8_t tile, const std::uint32_t* water) {
    if (tile == Water) return water;
    return tile < Water ? sheet.pictures[tile] : sheet.pictures[Grass];
}

void draw_tiles(const View& view, const MatchState& state, const PictureSheet& sheet, Camera cam, int ox, int oy) {
    const std::uint32_t* water = sheet.pictures[water_frame_first + (state.frame / 10) % water_frame_count];
    const int tx0 = cam.x / 16;
    const int ty0 = cam.y / 16;  // truncates toward zero: row 0 for -11 .. 15
    const int tx_end = std::min(tx0 + tile_columns_shown, arena_columns);
    const int ty_end = std::min(ty0 + tile_rows_shown, arena_rows);
    for (int ty = ty0; ty < ty_end; ++ty) {
        for (int tx = tx0; tx < tx_end; ++tx) {
            const std::uint32_t* picture = tile_picture(sheet, state.tiles[ty * arena_columns + tx], water);
            blit(view, ox + 16 * tx - cam.x, oy + 16 * ty - cam.y, picture, 16, 16, false);
        }
    }
}

void draw_gems(const View& view, const MatchState& state, const PictureSheet& sheet, Camera cam, int ox, int oy) {
    for (int i = 0; i < gem_slots; ++i) {
        const Gem& gem = state.gems[i];
        if (gem.active == 0) continue;
        const std::int64_t bob = (state.frame / 12 + static_cast<std::uint32_t>(i)) % 2;
        const std::int32_t x = on_screen(std::int64_t{ox} + gem.x - 4 - cam.x);
        const std::int32_t y = on_screen(std::int64_t{oy} + gem.y - 4 - cam.y - bob);
        blit(view, x, y, sheet.gem_picture, 8, 8, false);
    }
}

void draw_robots(const View& view, const MatchState& state, const PictureSheet& sheet, Camera cam, int ox, int oy) {
    for (int q = 0; q < player_count; ++q) {
        const Robot& robot = state.robots[q];
        if (!robot_in_play(robot)) continue;
        if (robot.blink_timer > 0 && (robot.blink_timer & 4) != 0) continue;  // 4 frames hidden, 4 shown
        const std::uint32_t(*poses)[16 * 16] = &sheet.pictures[robot_picture_first + 3 * q];
        const std::uint32_t* picture = poses[0];  // front, also for any unknown pose
        bool mirror = false;
        switch (robot.pose) {
            case 1: picture = poses[1]; break;
            case 2: picture = poses[2]; mirror = true; break;  // the side art faces right
            case 3: picture = poses[2]; break;
            default: break;
        }
        const int bob = robot.walk_frames > 0 ? (robot.walk_frames / 6) % 2 : 0;
        blit(view, ox + robot.x / 16 - 8 - cam.x, oy + robot.y / 16 - 8 - cam.y - bob, picture, 16, 16, mirror);
    }
}

void draw_shots(const View& view, const MatchState& state, const PictureSheet& sheet, Camera cam, int ox, int oy) {
    for (const Shot& shot : state.shots) {
        // A shot without a player has no picture (only a damaged savestate holds one).
        if (shot.active == 0 || shot.owner >= player_count) continue;
        blit(view, ox + shot.x / 16 - 3 - cam.x, oy + shot.y / 16 - 3 - cam.y, sheet.shot_pictures[shot.owner], 6, 6,
             false);
    }
}

void draw_status_bar(const View& view, const Robot& robot, const PictureSheet& sheet, int p, int ox, int oy) {
    fill_rect(view, ox, oy, view_width, status_height, status_background);
    fill_rect(view, ox, oy + status_height, view_width, 1, sheet.body_colours[p]);
    char text[16];
    std::snprintf(text, sizeof text, "P%d", p + 1);
    draw_text(view, ox + 4, oy + 3, text, sheet.light_colours[p], 1);
    std::snprintf(text, sizeof text, "GEMS %02d", robot.gems);
    draw_text(view, ox + (view_width - text_width(text, 1)) / 2, oy + 3, text, plain_text, 1);
    for (int i = 0; i < 3; ++i) {
        blit(view, ox + 211 + 9 * i, oy + 3, i < robot.hearts ? sheet.heart_full : sheet.heart_empty, 7, 6, false);
    }
}

// A line of text centred in the view, with its shadow `drop` pixels down and right.
void draw_centred(const View& view, int ox, int y, const char* text, std::uint32_t colour, int scale, int drop) {
    const int x = ox + (view_width - text_width(text, scale)) / 2;
    draw_text(view, x + drop, y + drop, text, text_shadow, scale);
    draw_text(view, x, y, text, colour, scale);
}

void draw_banner(const View& view, const MatchState& state, const PictureSheet& sheet, int p, int ox, int oy) {
    char text[24];
    if (state.round_over == 1) {
        // A winner outside 0..3 (only in a damaged savestate) has no colour of its own.
        const bool known = state.winner >= 0 && state.winner < player_count;
        std::snprintf(text, sizeof text, "P%lld WINS!", static_cast<long long>(state.winner) + 1);
        draw_centred(view, ox, oy + 62, text, known ? sheet.light_colours[state.winner] : plain_text, 3, 3);
        std::snprintf(text, sizeof text, "NEXT ROUND IN %lld", seconds_left(state.next_round_timer));
        draw_centred(view, ox, oy + 88, text, plain_text, 1, 1);
    } else if (!robot_in_play(state.robots[p])) {
        draw_centred(view, ox, oy + 66, "DOWN", sheet.light_colours[p], 2, 2);
        std::snprintf(text, sizeof text, "BACK IN %lld", seconds_left(state.robots[p].down_timer));
        draw_centred(view, ox, oy + 84, text, plain_text, 1, 1);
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

bool robot_in_play(const Robot& robot) { return robot.down_timer == 0; }

void render_views(const MatchState& state, const PictureSheet& sheet,
                  std::uint32_t (&framebuffer)[screen_width * screen_height]) {
    for (int p = 0; p < player_count; ++p) {
        const int ox = (p % 2) * view_width;
        const int oy = (p / 2) * view_height;
        const View view = {framebuffer, screen_width, ox, oy, view_width, view_height};
        const Camera cam = camera_on(state.robots[p]);
        // Back to front: later layers paint over earlier ones.
        draw_tiles(view, state, sheet, cam, ox, oy);
        draw_gems(view, state, sheet, cam, ox, oy);
        draw_robots(view, state, sheet, cam, ox, oy);
        draw_shots(view, state, sheet, cam, ox, oy);
        draw_status_bar(view, state.robots[p], sheet, p, ox, oy);
        draw_banner(view, state, sheet, p, ox, oy);
        draw_border(view, sheet, p, ox, oy);
    }
}

}  // namespace larkspin
