#include "gfx/views.h"

namespace larkspin {

void render_views(const MatchState& state, const PictureSheet& sheet,
                  std::uint32_t (&framebuffer)[screen_width * screen_height]) {
    (void)state;
    (void)sheet;
    (void)framebuffer;
}

}  // namespace larkspin
