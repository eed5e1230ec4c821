// The split-screen view: four 240 x 160 views of the match, one per player,
// each following its own robot, drawn into the 480 x 320 framebuffer.
#pragma once

#include <cstdint>

#include "gfx/picture_sheet.h"
#include "sim/match_state.h"

namespace larkspin {

inline constexpr int screen_width = 480;
inline constexpr int screen_height = 320;

// Repaints every pixel of the framebuffer from the match and the sheet.
void render_views(const MatchState& state, const PictureSheet& sheet,
                  std::uint32_t (&framebuffer)[screen_width * screen_height]);

}  // namespace larkspin
