// A headless frontend attached to a private copy of the real core, so that
// every test starts from a library whose static state is all zero.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/frontend.h"
#include "host/savestate_body.h"
#include "sim/match_state.h"

namespace larkspin::testing {

inline bool same_bytes(const MatchState& a, const MatchState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class FreshCore : public ::testing::Test {
protected:
    host::Frontend frontend;

    // Attaches with the given frontend behaviour; the core negotiates at once.
    void attach(host::FrontendOptions options = {}) {
        options.echo_log = false;
        frontend.options = options;
        std::string error;
        ASSERT_TRUE(host::attach(frontend, host::default_core_path(), error, /*fresh=*/true)) << error;
    }

    void TearDown() override { host::detach(frontend); }

    MatchState match() {
        const std::vector<std::uint8_t> state = host::save_state(frontend);
        EXPECT_EQ(state.size(), host::savestate_header_size + sizeof(MatchState));
        return host::match_in(state);
    }

    void run(int frames, host::PadMask pad0 = 0) {
        const host::PadMask pads[host::pad_count] = {pad0, 0, 0, 0};
        for (int i = 0; i < frames; ++i) host::run_frame(frontend, pads);
    }
};

}  // namespace larkspin::testing
