/*
 * Calls the core's libretro entry points one by one and checks what it answers, what it asks of
 * the frontend and what it hands over per frame. Each test attaches its own private copy of the
 * core, which negotiates at once through the recorder, so the recorded commands already hold that
 * first exchange before a game is started. From there a test either lets the frontend start the
 * core or calls init, load_game and reset itself when their order or their messages matter. The
 * match is read back through savestates, so the checks see the same state that a frontend could
 * save.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "fresh_core.h"
#include "frontend/retropad.h"
#include "sim/round.h"

namespace larkspin {
namespace {

using testing::FreshCore;
using Core = FreshCore;

// Has to equal the seed the core itself resets with, because the expected match built from it is
// compared byte for byte with the core's.
constexpr std::uint32_t lark_seed = 0x4C41524B;

TEST_F(Core, NegotiatesNoGameControllersAndLogInThatOrder) {
    attach();
    // The whole list is compared, so an extra, missing or reordered command fails, not just a
    // wrong one.
    EXPECT_EQ(negotiation.calls,
              (std::vector<unsigned>{RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, RETRO_ENVIRONMENT_SET_CONTROLLER_INFO,
                                     RETRO_ENVIRONMENT_GET_LOG_INTERFACE}));
    EXPECT_TRUE(negotiation.support_no_game);
    // The recorder stops at the entry with null types, so four ports give 4 entries and not 5. The
    // entries are shallow copies: their types still point at the core's own table, which has to
    // outlive the call.
    ASSERT_EQ(negotiation.controller_info.size(), 4u);
    for (const retro_controller_info& port : negotiation.controller_info) {
        ASSERT_EQ(port.num_types, 1u);
        EXPECT_STREQ(port.types[0].desc, "RetroPad");
        EXPECT_EQ(port.types[0].id, static_cast<unsigned>(RETRO_DEVICE_JOYPAD));
    }
}

TEST_F(Core, LoadAsksForXrgb8888AndDescribesSixButtonsPerPort) {
    attach();
    // Drops the three commands of the attach, so that the list below holds only what init and load
    // ask for.
    negotiation.calls.clear();
    ASSERT_TRUE(frontend::start(frontend));  // no content: a null game info
    EXPECT_EQ(negotiation.calls,
              (std::vector<unsigned>{RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS}));
    EXPECT_EQ(negotiation.pixel_format, RETRO_PIXEL_FORMAT_XRGB8888);

    const struct {
        unsigned id;
        const char* text;
    } buttons[6] = {{RETRO_DEVICE_ID_JOYPAD_UP, "Up"},       {RETRO_DEVICE_ID_JOYPAD_DOWN, "Down"},
                    {RETRO_DEVICE_ID_JOYPAD_LEFT, "Left"},   {RETRO_DEVICE_ID_JOYPAD_RIGHT, "Right"},
                    {RETRO_DEVICE_ID_JOYPAD_A, "Shoot"},     {RETRO_DEVICE_ID_JOYPAD_B, "Shoot"}};
    ASSERT_EQ(negotiation.input_descriptors.size(), 24u);
    // Descriptors run port by port, six to a port: entry 13 is port 13 / 6 = 2 and button 13 % 6 =
    // 1, "Down".
    for (unsigned i = 0; i < 24; ++i) {
        const retro_input_descriptor& d = negotiation.input_descriptors[i];
        EXPECT_EQ(d.port, i / 6);
        EXPECT_EQ(d.device, static_cast<unsigned>(RETRO_DEVICE_JOYPAD));
        EXPECT_EQ(d.index, 0u);
        EXPECT_EQ(d.id, buttons[i % 6].id);
        EXPECT_STREQ(d.description, buttons[i % 6].text);
    }
}

TEST_F(Core, DescribesItself) {
    attach();
    EXPECT_EQ(frontend.core.api_version(), 1u);
    retro_system_info info;
    // Filled with ones first, so a field the core forgets to set can't pass as null or false by
    // luck.
    std::memset(&info, 0xFF, sizeof info);
    frontend.core.get_system_info(&info);
    EXPECT_STREQ(info.library_name, "larkspin");
    EXPECT_STREQ(info.library_version, LARKSPIN_VERSION);  // the project's version
    ASSERT_NE(info.valid_extensions, nullptr);
    EXPECT_STREQ(info.valid_extensions, "");
    EXPECT_FALSE(info.need_fullpath);
    EXPECT_FALSE(info.block_extract);

    retro_system_av_info av;
    frontend.core.get_system_av_info(&av);
    EXPECT_EQ(av.geometry.base_width, 480u);
    EXPECT_EQ(av.geometry.base_height, 320u);
    EXPECT_EQ(av.geometry.max_width, 480u);
    EXPECT_EQ(av.geometry.max_height, 320u);
    // 480 / 320 = 1.5. The rates below fit together too: 48000 / 60 gives 800 stereo frames of
    // sound per video frame.
    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 1.5f);
    EXPECT_DOUBLE_EQ(av.timing.fps, 60.0);
    EXPECT_DOUBLE_EQ(av.timing.sample_rate, 48000.0);

    EXPECT_EQ(frontend.core.get_region(), static_cast<unsigned>(RETRO_REGION_NTSC));
    for (unsigned id : {0u, 1u, 2u, 3u, 77u}) {  // save RAM, RTC, system RAM, video RAM, unknown
        EXPECT_EQ(frontend.core.get_memory_data(id), nullptr) << id;
        EXPECT_EQ(frontend.core.get_memory_size(id), 0u) << id;
    }
    EXPECT_FALSE(frontend.core.load_game_special(0, nullptr, 0));
}

// RetroArch shows the info file's version before it loads the core: both
// must name the version the core was built as.
TEST_F(Core, InfoFileNamesTheVersionTheCoreReports) {
    attach();
    retro_system_info info{};
    frontend.core.get_system_info(&info);
    std::ifstream file(LARKSPIN_INFO_FILE);
    ASSERT_TRUE(file) << "cannot read " << LARKSPIN_INFO_FILE;
    std::vector<std::string> versions;
    for (std::string line; std::getline(file, line);) {
        // rfind with position 0 only tries the start of the line, so this is a prefix test.
        if (line.rfind("display_version = ", 0) == 0) versions.push_back(line);
    }
    // Comparing the whole list also fails when the line is absent or appears twice.
    EXPECT_EQ(versions, std::vector<std::string>{"display_version = \"" + std::string(info.library_version) + "\""});
}

TEST_F(Core, RefusedPixelFormatFailsTheLoadWithAMessageOnStderr) {
    attach(/*accept_xrgb8888=*/false, /*offer_log=*/false);
    // init and load_game are called directly rather than through frontend::start, so that the
    // capture covers the load alone.
    frontend.core.init();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(frontend.core.load_game(nullptr));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[larkspin] the frontend doesn't take XRGB8888\n");
    // The private copy starts zeroed, so a round still at 0 shows that the load gave up before it
    // set up a match.
    EXPECT_EQ(match().round, 0u) << "the match is not touched";
    // Being last, the refused request also shows that no input descriptors were sent after it.
    EXPECT_EQ(negotiation.calls.back(), static_cast<unsigned>(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT));
}

TEST_F(Core, LogsThroughTheFrontendAndKeepsItsLoggerWhenLaterRefused) {
    attach(/*accept_xrgb8888=*/false, /*offer_log=*/true);
    negotiation.offer_log = false;
    // The core is asked to negotiate again and gets no logger this time. The empty stderr and the
    // single recorded line below show that it still uses the first one.
    testing::renegotiate(frontend);  // a second negotiation without a log interface
    frontend.core.init();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(frontend.core.load_game(nullptr));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(negotiation.log_lines, std::vector<std::string>{"[error] [larkspin] the frontend doesn't take XRGB8888\n"});
}

// Five queries per port when A is held, six otherwise; B only after A.
TEST_F(Core, ReadsEachPadInAFixedQueryOrder) {
    attach();
    ASSERT_TRUE(frontend::start(frontend));
    namespace retropad = frontend::retropad;
    // Pad 0 holds A and B, so its B is never asked for. Pad 1 holds opposite directions, which
    // must not shorten the queries. Pad 2 holds B alone and pad 3 nothing. That makes 5 + 6 + 6 +
    // 6 = 23 queries.
    const frontend::PadMask pads[frontend::pad_count] = {retropad::a | retropad::b, retropad::up | retropad::down,
                                                         retropad::b, 0};
    frontend.core.set_controller_port_device(1, RETRO_DEVICE_NONE);  // ignored: every port is a RetroPad
    frontend::run_frame(frontend, pads);

    std::vector<frontend::InputQuery> expected;
    for (unsigned port = 0; port < 4; ++port) {
        for (unsigned id : {RETRO_DEVICE_ID_JOYPAD_UP, RETRO_DEVICE_ID_JOYPAD_DOWN, RETRO_DEVICE_ID_JOYPAD_LEFT,
                            RETRO_DEVICE_ID_JOYPAD_RIGHT, RETRO_DEVICE_ID_JOYPAD_A}) {
            expected.push_back({port, RETRO_DEVICE_JOYPAD, 0, id});
        }
        // Only pad 0 holds A, so every other port gets the sixth query.
        if (port != 0) expected.push_back({port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B});
    }
    ASSERT_EQ(frontend.input_queries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const frontend::InputQuery& q = frontend.input_queries[i];
        EXPECT_EQ(q.port, expected[i].port) << "query " << i;
        EXPECT_EQ(q.device, expected[i].device) << "query " << i;
        EXPECT_EQ(q.index, expected[i].index) << "query " << i;
        EXPECT_EQ(q.id, expected[i].id) << "query " << i;
    }
}

TEST_F(Core, HandsOverOneFrameAndOneAudioBatchPerRun) {
    attach();
    ASSERT_TRUE(frontend::start(frontend));
    for (int frame = 1; frame <= 3; ++frame) {
        run(1);
        // Stays 1 on frames 2 and 3 as well: the counts cover the latest frame, not the whole run.
        EXPECT_EQ(frontend.video_calls, 1u) << "frame " << frame;
        EXPECT_EQ(frontend.audio_batches, 1u) << "frame " << frame;
        EXPECT_EQ(frontend.video_width, 480u);
        EXPECT_EQ(frontend.video_height, 320u);
        EXPECT_EQ(frontend.video.size(), 480u * 320u);
        EXPECT_EQ(frontend.audio.size(), 1600u) << "800 stereo frames, the whole sound of the frame";
    }
    EXPECT_EQ(match().frame, 3u);
}

TEST_F(Core, EveryLoadAndResetStartsTheSameFirstRound) {
    MatchState expected;
    // same_bytes is a memcmp over the whole struct, so any byte that differs counts, not just the
    // fields a player would notice.
    reset_match(expected, lark_seed);

    attach();
    frontend.core.init();
    frontend.core.reset();  // before any load: resets all the same
    EXPECT_TRUE(testing::same_bytes(expected, match()));

    // Moves the match away from its first frame, so that the next comparison can only hold if the
    // load really starts over.
    run(10);
    ASSERT_TRUE(frontend.core.load_game(nullptr));
    EXPECT_TRUE(testing::same_bytes(expected, match()));
    run(10);
    frontend.core.unload_game();
    frontend.core.deinit();
    // The load put the match back to its start and ten frames followed, so 10 shows that neither
    // call cleared or advanced it.
    EXPECT_EQ(match().frame, 10u) << "unload and deinit leave the match alone";
    frontend.core.reset();
    EXPECT_TRUE(testing::same_bytes(expected, match()));
}

}  // namespace
}  // namespace larkspin
