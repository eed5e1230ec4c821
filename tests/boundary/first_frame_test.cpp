// The pictures through the real core: the first frame after load, and a core
// built with malformed art that refuses to start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fresh_core.h"

namespace {

// Player colours as the core should show them: dark border, body line, light "Pn".
struct PlayerColours {
    std::uint32_t dark, body, light;
};
constexpr PlayerColours players[4] = {
    {0xFF982C2C, 0xFFE05050, 0xFFFF9A8A},
    {0xFF2A4A9A, 0xFF4A7CE0, 0xFF9AC0FF},
    {0xFFA07818, 0xFFE8B830, 0xFFFFE38A},
    {0xFF683A9A, 0xFFA060E0, 0xFFD4AAFF},
};

TEST(FirstFrame, ShowsFourFramedViewsWithStatusBarsAndRobots) {
    frontend::Frontend frontend;
    std::string error;
    ASSERT_TRUE(larkspin::testing::attach_fresh(frontend, error)) << error;
    ASSERT_TRUE(frontend::start(frontend));
    const frontend::PadMask idle[frontend::pad_count] = {};
    frontend::run_frame(frontend, idle);
    ASSERT_EQ(frontend.video_width, 480u);
    ASSERT_EQ(frontend.video_height, 320u);
    const auto& video = frontend.video;
    auto at = [&](int x, int y) { return video[y * 480 + x]; };

    // Every pixel is a drawn colour: nothing left over, nothing transparent.
    EXPECT_TRUE(std::all_of(video.begin(), video.end(), [](std::uint32_t w) { return (w >> 24) == 0xFF; }));
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        const int ox = (p % 2) * 240, oy = (p / 2) * 160;
        const PlayerColours& c = players[p];
        EXPECT_EQ(at(ox, oy), c.dark);
        EXPECT_EQ(at(ox + 239, oy + 80), c.dark);
        EXPECT_EQ(at(ox + 120, oy + 159), c.dark);
        EXPECT_EQ(at(ox + 60, oy + 5), 0xFF141828u) << "status bar";
        EXPECT_EQ(at(ox + 120, oy + 11), c.body) << "line under the status bar";
        EXPECT_EQ(at(ox + 4, oy + 3), c.light) << "the P of \"Pn\"";
        EXPECT_EQ(at(ox + 99 + 1, oy + 3), 0xFFF4F4F4u) << "the G of \"GEMS 00\"";
        EXPECT_EQ(at(ox + 211 + 9 * 2 + 1, oy + 4), 0xFFFF9AA8u) << "three full hearts";
        // Every robot shows in its own view: its visor colour is there.
        int visor = 0;
        for (int y = oy + 12; y < oy + 159; ++y) {
            for (int x = ox + 1; x < ox + 239; ++x) visor += at(x, y) == 0xFF1E2433;
        }
        EXPECT_GT(visor, 0) << "no robot in view";
    }
    frontend::detach(frontend);
}

TEST(MalformedArt, InitReportsItAndNoGameLoads) {
    frontend::Frontend frontend;
    larkspin::testing::Negotiation negotiation;
    std::string error;
    ASSERT_TRUE(larkspin::testing::attach_recorded(frontend, LARKSPIN_MALFORMED_ART_CORE, negotiation, error)) << error;
    const std::size_t calls_before = negotiation.calls.size();

    testing::internal::CaptureStderr();
    const bool started = frontend::start(frontend);  // retro_init, then retro_load_game
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "larkspin: picture grass, row 3 isn't 16 wide\n");
    EXPECT_FALSE(started);
    ASSERT_EQ(negotiation.log_lines.size(), 1u);
    EXPECT_EQ(negotiation.log_lines[0], "[error] [larkspin] the pictures are malformed (see stderr)\n");
    EXPECT_EQ(negotiation.calls.size(), calls_before) << "a failed load asks the frontend nothing";

    EXPECT_FALSE(frontend.core.load_game(nullptr)) << "and keeps failing, silently";
    EXPECT_EQ(negotiation.log_lines.size(), 1u);
    frontend::detach(frontend);
}

}  // namespace
