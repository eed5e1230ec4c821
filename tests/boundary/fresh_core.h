// Tests through the real library: the headless frontend attached to a private
// copy of the core, so that every test starts from a library whose static
// state is all zero, with a recorder between the core and the frontend's
// environment that notes everything the core says in the negotiation and can
// make the frontend refuse the pixel format or the log interface.
#pragma once

#include <gtest/gtest.h>
#include <libretro.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "formats/savestate_body.h"
#include "sim/match_state.h"

namespace larkspin::testing {

// The real core of this build.
inline std::string core_path() { return LARKSPIN_CORE_PATH; }

// Attaches a silent frontend to a private copy of the core at path.
inline bool attach_fresh(frontend::Frontend& frontend, std::string& error, const std::string& path = core_path()) {
    frontend::CoreLibrary core;
    if (!frontend::open_fresh_core(path, core, error)) return false;
    frontend.log = nullptr;
    frontend::attach(frontend, core);
    return true;
}

// How the frontend answers, and what the core told it.
struct Negotiation {
    bool accept_xrgb8888 = true;  // answer SET_PIXEL_FORMAT with yes
    bool offer_log = true;        // answer GET_LOG_INTERFACE with a logger

    std::vector<unsigned> calls;  // every environment command, in order
    std::vector<retro_controller_info> controller_info;     // up to the terminating entry
    std::vector<retro_input_descriptor> input_descriptors;  // up to the terminating entry
    bool support_no_game = false;
    int pixel_format = -1;
    std::vector<std::string> log_lines;  // "[level] text" as the core logged them
};

// Opens a private copy of the core at path and attaches the frontend to it,
// with `negotiation` recording between them (one such core at a time).
bool attach_recorded(frontend::Frontend& frontend, const std::string& path, Negotiation& negotiation,
                     std::string& error);

// Hands the core the environment callback again, so it negotiates anew with
// the recorder's current answers.
void renegotiate(frontend::Frontend& frontend);

inline bool same_bytes(const MatchState& a, const MatchState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class FreshCore : public ::testing::Test {
protected:
    frontend::Frontend frontend;
    Negotiation negotiation;

    // Attaches with the given answers; the core negotiates at once.
    void attach(bool accept_xrgb8888 = true, bool offer_log = true) {
        negotiation.accept_xrgb8888 = accept_xrgb8888;
        negotiation.offer_log = offer_log;
        frontend.log = nullptr;
        std::string error;
        ASSERT_TRUE(attach_recorded(frontend, core_path(), negotiation, error)) << error;
    }

    void TearDown() override { frontend::detach(frontend); }

    MatchState match() {
        const std::vector<std::uint8_t> state = frontend::save_state(frontend);
        EXPECT_EQ(state.size(), formats::savestate_header_size + sizeof(MatchState));
        return formats::match_in(state);
    }

    void run(int frames, frontend::PadMask pad0 = 0) {
        const frontend::PadMask pads[frontend::pad_count] = {pad0, 0, 0, 0};
        for (int i = 0; i < frames; ++i) frontend::run_frame(frontend, pads);
    }
};

}  // namespace larkspin::testing
