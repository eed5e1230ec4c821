// The four split-screen views, drawn from hand-made match records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "gfx/draw.h"
#include "gfx/views.h"
#include "tests/fnv1a.h"

namespace larkspin {
namespace {

// Renders hand-made match records into a framebuffer and checks the pixels against the picture
// sheet, the tiles and draw_text. Most tests start from meadow(), change a few fields, call
// render, and then either look for a picture or text at a computed place or compare two complete
// frames. Positions follow from the camera: it puts the robot's centre at (120, 85) of its 240 x
// 160 view, then keeps its left edge within 0 to 528 and its top within -11 to 416. The sheet is
// built once and shared, while each render returns its own copy of the frame.
constexpr std::uint32_t marker = 0x12345678;  // never a drawn colour: its top byte is not 0xFF
constexpr std::uint32_t bar_background = 0xFF141828;
constexpr std::uint32_t shadow = 0xFF101018;
constexpr std::uint32_t white = 0xFFF4F4F4;

using Frame = std::vector<std::uint32_t>;

// Built on the first call and kept for the whole run. The result is checked on each call, so a
// failed build shows up in each test that relies on the sheet.
const PictureSheet& sheet() {
    static PictureSheet built{};
    static const bool ok = build_pictures(built);
    EXPECT_TRUE(ok);
    return built;
}

// Renders over a framebuffer full of the marker, so that a pixel left unpainted shows.
Frame render(const MatchState& state) {
    // The next call overwrites this buffer, so the caller gets a copy; that lets a test hold two
    // frames and compare them.
    static std::uint32_t framebuffer[screen_width * screen_height];
    std::fill(std::begin(framebuffer), std::end(framebuffer), marker);
    render_views(state, sheet(), framebuffer);
    return Frame(std::begin(framebuffer), std::end(framebuffer));
}

std::uint32_t at(const Frame& frame, int x, int y) { return frame[y * screen_width + x]; }

// Views lie two by two in player order: player 1 is top right at (240, 0), player 2 bottom left at
// (0, 160).
int view_x(int p) { return (p % 2) * view_width; }
int view_y(int p) { return (p / 2) * view_height; }

const std::uint32_t* robot_picture(int player, int pose) {
    return sheet().pictures[robot_picture_first + 3 * player + pose];
}

// A grass meadow with a robot standing in each far corner, alone in its view.
MatchState meadow() {
    // Zeroed tiles are grass, and zeroed slots leave gems and shots undrawn. The winner has to be
    // set by hand, because 0 would name the first player.
    MatchState state{};
    state.winner = -1;
    state.gem_timer = 40;
    const int corners[4][2] = {{100, 100}, {660, 100}, {100, 470}, {660, 470}};
    for (int p = 0; p < player_count; ++p) {
        Robot& r = state.robots[p];
        r.x = corners[p][0] * 16;
        r.y = corners[p][1] * 16;
        r.face_y = 1;
        r.hearts = 3;
    }
    return state;
}

// Every kind of tile, scattered so that no two neighbouring columns or rows repeat.
void scatter_tiles(MatchState& state) {
    // The kind is (3 * column + 7 * row) % 5. One step right adds 3 and one step down adds 7,
    // neither a multiple of 5, so adjacent tiles differ and a camera off by one tile can't pass.
    for (int i = 0; i < arena_cells; ++i) state.tiles[i] = static_cast<std::uint8_t>((i % 48 * 3 + i / 48 * 7) % 5);
}

// Robots and shots are stored in sixteenths of a pixel, but gems in whole pixels, so gem positions
// in these tests are not multiplied by 16.
void place(Robot& robot, int px, int py) {
    robot.x = px * 16;
    robot.y = py * 16;
}

// A blink_timer of 4 falls in the hidden half of the blink. The robot goes undrawn while its
// camera and status bar stay as they were.
void hide(Robot& robot) { robot.blink_timer = 4; }

// The arena pixel (ax, ay) as the tiles paint it.
std::uint32_t ground(const MatchState& state, int ax, int ay) {
    // Needs a pixel inside the arena: a negative coordinate would index outside the tiles. It also
    // expects tile bytes from 0 to 4, since it uses them directly as picture numbers.
    const std::uint8_t tile = state.tiles[ay / 16 * arena_columns + ax / 16];
    const std::uint32_t* picture =
        tile == Water ? sheet().pictures[water_frame_first + state.frame / 10 % 16] : sheet().pictures[tile];
    return picture[ay % 16 * 16 + ax % 16];
}

// True when every opaque pixel of the picture placed at (x, y), as far as it
// lies inside the border of view p, is in the frame.
bool shows(const Frame& frame, int p, const std::uint32_t* picture, int width, int height, int x, int y,
           bool mirror = false) {
    int compared = 0;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const int fx = x + c, fy = y + r;
            // The one-pixel border is painted over the scene, so pixels on it or outside the view
            // say nothing about the picture and are skipped.
            if (fx <= view_x(p) || fx >= view_x(p) + view_width - 1 || fy <= view_y(p) ||
                fy >= view_y(p) + view_height - 1) {
                continue;
            }
            const std::uint32_t word = picture[r * width + (mirror ? width - 1 - c : c)];
            if (word == 0) continue;
            if (at(frame, fx, fy) != word) return false;
            ++compared;
        }
    }
    // A picture that lies wholly outside the view had nothing compared, and counts as not shown
    // rather than as a match.
    return compared > 0;
}

bool shows_robot(const Frame& frame, int p, int player, int pose, int x, int y, bool mirror = false) {
    return shows(frame, p, robot_picture(player, pose), 16, 16, x, y, mirror);
}

struct Text {
    int x, y;
    const char* text;
    std::uint32_t colour;
    int scale;
};

// The frame with texts drawn on top, as the view would draw its banner.
Frame with_texts(Frame frame, std::initializer_list<Text> texts) {
    // Spans the whole screen, so x and y are framebuffer pixels and callers add the view's corner
    // themselves.
    const View screen = {frame.data(), screen_width, 0, 0, screen_width, screen_height};
    for (const Text& t : texts) draw_text(screen, t.x, t.y, t.text, t.colour, t.scale);
    return frame;
}

// True when, in the box the text covers, the frame has the colour exactly where the text has ink.
bool shows_text(const Frame& frame, const Text& t) {
    // Draws the text alone in colour 1 on a frame of zeros to learn where its ink falls. The
    // comparison then works both ways: missing ink fails, and so does a stray pixel of the text's
    // colour in the box. A shadow does no harm, having another colour.
    const Frame ink = with_texts(Frame(frame.size(), 0), {{t.x, t.y, t.text, 1, t.scale}});
    for (int y = t.y; y < t.y + 5 * t.scale; ++y) {
        for (int x = t.x; x < t.x + text_width(t.text, t.scale); ++x) {
            if ((at(frame, x, y) == t.colour) != (at(ink, x, y) == 1)) return false;
        }
    }
    return true;
}

TEST(Camera, FollowsItsRobotWithinTheArena) {
    struct Case {
        const char* what;
        int player, x, y;        // the robot, sub-pixels
        int cam_x, cam_y;        // arena pixel at the view's top-left corner
        int robot_x, robot_y;    // where the robot's picture lands, framebuffer pixels
    };
    // Worked through for the second case: the robot is at pixel (100, 50), so the camera wants
    // (-20, -35) and is held at (0, -11). The picture starts 8 pixels up and left of the centre,
    // at 240 + 100 - 8 = 332 and 160 + 50 + 11 - 8 = 213. Left of the arena, -40 / 16 rounds
    // toward zero to -2, which gives -10.
    const Case cases[] = {
        {"arena centre", 0, 6144, 4608, 264, 203, 112, 77},
        {"top-left corner: 11 rows above the arena", 3, 1600, 800, 0, -11, 332, 213},
        {"bottom-right corner", 1, 760 * 16, 570 * 16, 528, 416, 464, 146},
        {"between the top limit and row 0", 2, 200 * 16, 80 * 16, 80, -5, 112, 237},
        {"left of the arena", 2, -40, 125 * 16, 0, 40, -10, 237},
        {"first row fully inside", 1, 300 * 16, 96 * 16, 180, 11, 352, 77},
        {"second tile row on top", 0, 400 * 16, 101 * 16, 280, 16, 112, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchState state = meadow();
        scatter_tiles(state);
        // Another robot may stand within the moved camera's view, as robot 0 does in the second
        // case, and would be taken for wrong ground.
        for (Robot& r : state.robots) hide(r);
        Robot& robot = state.robots[c.player];
        robot.blink_timer = 0;
        robot.x = c.x;
        robot.y = c.y;
        const Frame frame = render(state);

        EXPECT_EQ(std::count(frame.begin(), frame.end(), marker), 0) << "pixels left unpainted";
        EXPECT_TRUE(shows_robot(frame, c.player, c.player, 0, c.robot_x, c.robot_y));
        // Below the status bar and inside the border, every pixel away from the robot is ground.
        const int ox = view_x(c.player), oy = view_y(c.player);
        for (int y = oy + 12; y < oy + view_height - 1; ++y) {
            for (int x = ox + 1; x < ox + view_width - 1; ++x) {
                if (x >= c.robot_x && x < c.robot_x + 16 && y >= c.robot_y && y < c.robot_y + 16) continue;
                ASSERT_EQ(at(frame, x, y), ground(state, c.cam_x + x - ox, c.cam_y + y - oy))
                    << "at " << x << ", " << y;
            }
        }
        EXPECT_EQ(at(frame, ox + 120, oy + 11), sheet().body_colours[c.player]);
    }
}

TEST(Tiles, WaterDriftsOneFrameEveryTenSteps) {
    struct Case {
        std::uint32_t frame;
        int picture;
    };
    // The picture is 5 + frame / 10 % 16, so frame 160 is back at 5. For the largest frame,
    // 429496729 % 16 = 9 gives picture 14.
    const Case cases[] = {{0, 5}, {9, 5}, {10, 6}, {19, 6}, {159, 20}, {160, 5}, {0xFFFFFFFF, 14}};
    for (const Case& c : cases) {
        MatchState state = meadow();
        std::fill(std::begin(state.tiles), std::end(state.tiles), std::uint8_t{Water});
        state.frame = c.frame;
        // Robot 0 at (100, 100): the camera is at (0, 15), so tile (2, 2) sits whole at (32, 17).
        EXPECT_TRUE(shows(render(state), 0, sheet().pictures[c.picture], 16, 16, 32, 17)) << "frame " << c.frame;
    }
}

TEST(Tiles, AnyOtherByteIsDrawnAsGrass) {
    MatchState state = meadow();
    const Frame grass = render(state);
    // 5 is the first kind past the real tiles and also the number of the first water frame, so
    // using the byte unchecked as a picture number would draw water.
    for (const int kind : {5, 21, 33, 255}) {
        std::fill(std::begin(state.tiles), std::end(state.tiles), static_cast<std::uint8_t>(kind));
        EXPECT_EQ(render(state), grass) << "tile byte " << kind;
    }
}

// Robot 0 of the meadow at (100, 100): its camera is at (0, 15), its picture at (92, 77).
constexpr int robot0_x = 92, robot0_y = 77;

TEST(Robots, PoseChoosesThePictureAndTheMirror) {
    struct Case {
        int pose_byte, picture;
        bool mirror;
    };
    // Poses 2 and 3 share the side picture, with 2 mirrored. Values past 3 fall back to the front.
    const Case cases[] = {{0, 0, false}, {1, 1, false}, {2, 2, true}, {3, 2, false}, {4, 0, false}, {255, 0, false}};
    for (const Case& c : cases) {
        MatchState state = meadow();
        state.robots[0].pose = static_cast<std::uint8_t>(c.pose_byte);
        const Frame frame = render(state);
        EXPECT_TRUE(shows_robot(frame, 0, 0, c.picture, robot0_x, robot0_y, c.mirror)) << "pose " << c.pose_byte;
        if (c.picture == 2) {
            EXPECT_FALSE(shows_robot(frame, 0, 0, 2, robot0_x, robot0_y, !c.mirror)) << "the side is not symmetric";
        }
    }
}

TEST(Robots, BlinkHidesFourStepsInEightAndWalkingBobs) {
    struct Case {
        int blink_timer, walk_frames;
        bool visible;
        int bob;  // pixels drawn higher
    };
    // A positive blink_timer hides the robot while its bit of value 4 is set: 92 = 88 + 4 is
    // hidden, 90 is not. -4 has that bit set too, but counts as no blink. The bob switches every 6
    // walk frames: 6 to 11 and 18 are one pixel up, 12 is level again, and a negative count
    // doesn't bob.
    const Case cases[] = {
        {0, 0, true, 0},  {90, 0, true, 0},  {92, 0, false, 0}, {4, 0, false, 0}, {3, 0, true, 0},
        {7, 0, false, 0}, {8, 0, true, 0},   {-4, 0, true, 0},  {0, 5, true, 0},  {0, 6, true, 1},
        {0, 11, true, 1}, {0, 12, true, 0},  {0, -6, true, 0},  {1, 18, true, 1},
    };
    for (const Case& c : cases) {
        MatchState state = meadow();
        state.robots[0].blink_timer = c.blink_timer;
        state.robots[0].walk_frames = c.walk_frames;
        const Frame frame = render(state);
        SCOPED_TRACE(testing::Message() << "blink " << c.blink_timer << ", walk " << c.walk_frames);
        EXPECT_EQ(shows_robot(frame, 0, 0, 0, robot0_x, robot0_y - c.bob), c.visible);
        if (!c.visible) {
            for (int y = robot0_y; y < robot0_y + 16; ++y) {
                // Arena row is screen row + 15, because the camera is at (0, 15).
                for (int x = robot0_x; x < robot0_x + 16; ++x) ASSERT_EQ(at(frame, x, y), ground(state, x, y + 15));
            }
        }
    }
}

TEST(Robots, AreDrawnInEveryViewThatSeesThem) {
    MatchState state = meadow();
    place(state.robots[0], 300, 300);
    place(state.robots[1], 340, 300);
    const Frame frame = render(state);
    // Camera 0 at (180, 215), camera 1 at (220, 215).
    EXPECT_TRUE(shows_robot(frame, 0, 0, 0, 112, 77));
    EXPECT_TRUE(shows_robot(frame, 0, 1, 0, 152, 77));
    EXPECT_TRUE(shows_robot(frame, 1, 0, 0, 240 + 72, 77));
    EXPECT_TRUE(shows_robot(frame, 1, 1, 0, 240 + 112, 77));
}

TEST(Banner, ADownRobotIsHiddenEverywhereAndItsViewCountsTheSecondsUp) {
    struct Case {
        int down_timer;
        const char* back_in;
    };
    // 60 steps make a second and a part counts as a whole one: 61 steps still show 2, 60 show 1.
    const Case cases[] = {{120, "BACK IN 2"}, {61, "BACK IN 2"}, {60, "BACK IN 1"}, {1, "BACK IN 1"}};
    for (const Case& c : cases) {
        MatchState state = meadow();
        place(state.robots[0], 300, 300);
        place(state.robots[1], 340, 300);
        // The expected frame is the same scene with robot 0 merely blinked away, plus the banner.
        // Comparing complete frames also proves that it is gone from view 1 and that view 1 has no
        // banner.
        MatchState blinking = state;
        hide(blinking.robots[0]);
        state.robots[0].down_timer = c.down_timer;
        const std::uint32_t light = sheet().light_colours[0];
        // "DOWN" is 46 wide at scale 2 and "BACK IN n" 53 at scale 1: centred at 97 and 93.
        const Frame expected = with_texts(render(blinking), {{99, 68, "DOWN", shadow, 2},
                                                             {97, 66, "DOWN", light, 2},
                                                             {94, 85, c.back_in, shadow, 1},
                                                             {93, 84, c.back_in, white, 1}});
        EXPECT_EQ(render(state), expected) << c.back_in;
    }
}

TEST(Banner, AWinIsShownInEveryViewWithTheSecondsToTheNextRound) {
    struct Case {
        int winner, next_round_timer;
        const char* wins;
        const char* next;
        bool robot1_down;  // the win banner replaces the down banner
    };
    // The timer rounds up to seconds of 60 steps, so 241 shows 5 and 240 shows 4. The winner is
    // stored from 0 but shown from 1.
    const Case cases[] = {
        {2, 300, "P3 WINS!", "NEXT ROUND IN 5", false}, {0, 241, "P1 WINS!", "NEXT ROUND IN 5", false},
        {3, 240, "P4 WINS!", "NEXT ROUND IN 4", false}, {1, 1, "P2 WINS!", "NEXT ROUND IN 1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wins);
        MatchState playing = meadow();
        MatchState won = playing;
        won.round_over = 1;
        won.winner = c.winner;
        won.next_round_timer = c.next_round_timer;
        if (c.robot1_down) {
            // Robot 1 is hidden in the expected frame without a down banner, so a "DOWN" left in
            // its view would make the frames differ.
            hide(playing.robots[1]);
            won.robots[1].down_timer = 120;
        }
        Frame expected = render(playing);
        const std::uint32_t light = sheet().light_colours[c.winner];
        // "Pn WINS!" is 141 wide at scale 3 and "NEXT ROUND IN n" 89 at scale 1: centred at 49 and 75.
        for (int p = 0; p < player_count; ++p) {
            const int ox = view_x(p), oy = view_y(p);
            expected = with_texts(expected, {{ox + 52, oy + 65, c.wins, shadow, 3},
                                             {ox + 49, oy + 62, c.wins, light, 3},
                                             {ox + 76, oy + 89, c.next, shadow, 1},
                                             {ox + 75, oy + 88, c.next, white, 1}});
        }
        EXPECT_EQ(render(won), expected);
    }
}

TEST(StatusBar, ShowsPlayerGemsAndHearts) {
    struct Case {
        int gems, hearts;
        const char* text;
        int text_x;  // centred: (240 - text_width) / 2
        bool full[3];
    };
    // Two digits are the least, not the most: 123 is written in full, and the longer text moves
    // the start from 99 to (240 - 47) / 2 = 96.
    const Case cases[] = {
        {0, 3, "GEMS 00", 99, {true, true, true}},    {7, 2, "GEMS 07", 99, {true, true, false}},
        {19, 1, "GEMS 19", 99, {true, false, false}}, {123, 0, "GEMS 123", 96, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MatchState state = meadow();
        const int p = 2, ox = view_x(p), oy = view_y(p);
        state.robots[p].gems = c.gems;
        state.robots[p].hearts = c.hearts;
        const Frame frame = render(state);
        EXPECT_TRUE(shows_text(frame, {ox + 4, oy + 3, "P3", sheet().light_colours[p], 1}));
        EXPECT_TRUE(shows_text(frame, {ox + c.text_x, oy + 3, c.text, white, 1}));
        for (int i = 0; i < 3; ++i) {
            // Hearts are 7 wide and 9 apart; the last ends at column 235, which leaves the same 4
            // columns on the right as "P3" has on the left.
            EXPECT_TRUE(shows(frame, p, c.full[i] ? sheet().heart_full : sheet().heart_empty, 7, 6, ox + 211 + 9 * i,
                              oy + 3))
                << "heart " << i;
        }
        // Column 60 lies between the player's name and the gem count, so no text covers it.
        EXPECT_EQ(at(frame, ox + 60, oy + 1), bar_background);
        EXPECT_EQ(at(frame, ox + 60, oy + 10), bar_background);
        EXPECT_EQ(at(frame, ox + 60, oy + 11), sheet().body_colours[p]);
    }
}

TEST(Border, FramesEachViewInItsPlayersDarkColour) {
    const Frame frame = render(meadow());
    for (int p = 0; p < player_count; ++p) {
        const int ox = view_x(p), oy = view_y(p);
        for (const auto& [x, y] : {std::pair{0, 0}, {239, 0}, {0, 159}, {239, 159}, {120, 0}, {0, 80}, {239, 80},
                                  {120, 159}}) {
            EXPECT_EQ(at(frame, ox + x, oy + y), sheet().dark_colours[p]) << "view " << p << " at " << x << ", " << y;
        }
    }
}

TEST(DrawOrder, LaterThingsPaintOverEarlierOnes) {
    MatchState state = meadow();
    place(state.robots[1], 100, 100);  // on top of robot 0
    state.robots[1].pose = 1;
    state.gems[0] = {1, {}, 100, 100};
    Frame frame = render(state);
    EXPECT_TRUE(shows_robot(frame, 0, 1, 1, robot0_x, robot0_y)) << "robot 1 over robot 0 and the gem";

    // The shot belongs to player 2 but is centred on robot 0. Its 6 x 6 picture starts 3 pixels
    // before the centre: 100 - 3 = 97, which is robot0_x + 5.
    state.shots[5] = {1, 2, {}, 100 * 16, 100 * 16, 64, 0, 50};
    frame = render(state);
    EXPECT_TRUE(shows(frame, 0, sheet().shot_pictures[2], 6, 6, robot0_x + 5, robot0_y + 5)) << "shot over robots";

    // Robot 3 at the top edge: the camera is at (528, -11), the robot at (404, 168), half under the bar.
    place(state.robots[3], 700, 5);
    frame = render(state);
    for (int x = 404; x < 420; ++x) {
        for (int y = 161; y < 171; ++y) ASSERT_EQ(at(frame, x, y), bar_background) << x << ", " << y;
        ASSERT_EQ(at(frame, x, 171), sheet().body_colours[3]);
    }
    // Picture rows 0 to 2 lie under the bar and row 3 under the coloured line at 171, so screen
    // row 172 shows row 4.
    EXPECT_EQ(at(frame, 404 + 4, 172), robot_picture(3, 0)[4 * 16 + 4]) << "its fifth row shows below the line";
}

TEST(Gems, NeighbouringSlotsBobInOppositePhase) {
    struct Case {
        std::uint32_t frame;
        int bob0, bob1;
    };
    // The bob is (frame / 12 + slot) % 2. At frame 12 slot 0 gives 1 and slot 1 gives 0; for the
    // largest frame, 357913941 is odd, so it looks the same.
    const Case cases[] = {{0, 0, 1}, {11, 0, 1}, {12, 1, 0}, {24, 0, 1}, {0xFFFFFFFF, 1, 0}};
    for (const Case& c : cases) {
        MatchState state = meadow();
        state.frame = c.frame;
        state.gems[0] = {1, {}, 40, 120};
        state.gems[1] = {1, {}, 56, 120};
        state.gems[2] = {0, {}, 72, 120};  // a free slot is not drawn
        const Frame frame = render(state);
        // Camera at (0, 15): a gem at (x, 120) is drawn from (x - 4, 101 - bob).
        auto gem_at = [&](int x, int y) { return shows(frame, 0, sheet().gem_picture, 8, 8, x, y); };
        EXPECT_TRUE(gem_at(36, 101 - c.bob0)) << "frame " << c.frame;
        EXPECT_TRUE(gem_at(52, 101 - c.bob1)) << "frame " << c.frame;
        // Looks at both bob heights, so a free slot can't pass just by being drawn in the other
        // phase.
        EXPECT_FALSE(gem_at(68, 101) || gem_at(68, 100));
    }
}

TEST(DamagedRecord, OutOfRangeValuesStayInsideTheSheet) {
    // Only a damaged savestate holds these; the view draws something sane and reads nothing outside the sheet.
    MatchState state = meadow();
    const Frame plain = render(state);

    MatchState odd_shots = state;
    odd_shots.shots[0] = {1, 4, {}, 100 * 16, 100 * 16, 64, 0, 50};
    odd_shots.shots[1] = {1, 255, {}, 110 * 16, 100 * 16, 64, 0, 50};
    EXPECT_EQ(render(odd_shots), plain) << "a shot of no player is not drawn";

    MatchState far_gems = state;
    // Subtracting half the picture from INT32_MIN doesn't fit in 32 bits; such a gem must not wrap
    // round into a view.
    far_gems.gems[0] = {1, {}, INT32_MIN, INT32_MIN};
    far_gems.gems[1] = {1, {}, INT32_MAX, INT32_MAX};
    EXPECT_EQ(render(far_gems), plain);

    MatchState odd_winner = state;
    odd_winner.round_over = 1;
    odd_winner.winner = 9;
    odd_winner.next_round_timer = INT32_MAX;
    const Frame frame = render(odd_winner);
    // The name is still winner + 1, one character longer, so the text is 159 wide and starts at
    // (240 - 159) / 2 = 40, written here as 49 - 9.
    EXPECT_TRUE(shows_text(frame, {49 - 9, 62, "P10 WINS!", white, 3})) << "no player colour: plain white";
    // INT32_MAX / 60 rounded up is 35791395. Adding 59 before dividing would overflow a 32-bit
    // int.
    EXPECT_TRUE(shows_text(frame, {54, 88, "NEXT ROUND IN 35791395", white, 1}));
}

TEST(WholeFrame, BusyMatchGivesAFixedPicture) {
    MatchState state = meadow();
    scatter_tiles(state);
    state.frame = 1234;
    place(state.robots[0], 300, 200);
    place(state.robots[1], 320, 210);
    state.robots[1].pose = 2;
    state.robots[1].walk_frames = 9;
    state.robots[1].hearts = 1;
    state.robots[1].gems = 12;
    state.robots[2].down_timer = 100;
    state.robots[3].pose = 3;
    for (int i = 0; i < 6; ++i) state.gems[i * 3] = {1, {}, 280 + 16 * i + 8, 184 + 8};
    state.shots[3] = {1, 0, {}, 330 * 16, 190 * 16, 64, 0, 20};
    state.shots[9] = {1, 3, {}, 650 * 16, 460 * 16, -45, -45, 20};
    const Frame frame = render(state);

    // Hashes each byte of the frame, so any intended change to the art or the drawing needs a new
    // value here. The checks below help to tell which part moved.
    EXPECT_EQ(reference::fnv1a(frame.data(), frame.size() * sizeof frame[0]), 0x7f276dbbfb61779full);
    // What the picture holds: nothing left unpainted, every view framed in its colour, view 2 down.
    EXPECT_EQ(std::count(frame.begin(), frame.end(), marker), 0);
    for (int p = 0; p < player_count; ++p) EXPECT_EQ(at(frame, view_x(p), view_y(p) + 80), sheet().dark_colours[p]);
    EXPECT_TRUE(shows_text(frame, {97, 160 + 66, "DOWN", sheet().light_colours[2], 2}));
    EXPECT_TRUE(shows_text(frame, {240 + 99, 3, "GEMS 12", white, 1}));
    // Robot 1 is centred in its own view, mirrored for pose 2, and one pixel higher because 9 walk
    // frames fall in the raised half of the bob.
    EXPECT_TRUE(shows_robot(frame, 1, 1, 2, 240 + 120 - 8, 85 - 8 - 1, true));
}

}  // namespace
}  // namespace larkspin
