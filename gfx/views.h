// The split-screen view: four 240 x 160 views of the match, one per player,
// each following its own robot, drawn into the 480 x 320 framebuffer. Player
// 0 is top-left, 1 top-right, 2 bottom-left, 3 bottom-right. Each view shows
// the arena, gems, robots and shots, a status bar (player, gems, hearts), a
// banner when the round is won or the player's robot is down, and a border.
//
// Reads the match and the sheet only; every pixel is repainted every frame.
#pragma once

#include <cstdint>

#include "gfx/picture_sheet.h"
#include "sim/match_state.h"

namespace larkspin {

inline constexpr int screen_width = 480;   // pixels
inline constexpr int screen_height = 320;  // pixels
inline constexpr int view_width = 240;     // pixels, one player's quarter
inline constexpr int view_height = 160;

// Where player `p`'s view lies in the framebuffer, in pixels.
struct ViewRect {
    int x, y, width, height;
};
constexpr ViewRect view_rect(int p) { return {(p % 2) * view_width, (p / 2) * view_height, view_width, view_height}; }

// Repaints every pixel of the framebuffer from the match and the sheet.
void render_views(const MatchState& state, const PictureSheet& sheet,
                  std::uint32_t (&framebuffer)[screen_width * screen_height]);

}  // namespace larkspin
