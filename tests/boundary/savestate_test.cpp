/*
 * Checks the core's savestates at the byte level: their fixed size and header, how saving and
 * loading treat buffers that are too short or too long, and that a loaded state plays on exactly
 * as the original did. States are taken from a running core, altered or padded where a test needs
 * it, and given back to the same core or to a second one. Saving again and comparing the bytes
 * shows what a load changed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fresh_core.h"
#include "frontend/retropad.h"
#include "frontend/fingerprint.h"

namespace larkspin {
namespace {

using Savestates = testing::FreshCore;

// Three 32-bit header words and the body: 12 + 3344 = 3356.
constexpr size_t state_size = 3356;

// Takes the state by value, so the caller's copy stays intact. The word is written in the
// machine's byte order, and offset + 4 must not pass the end.
std::vector<std::uint8_t> with_word(std::vector<std::uint8_t> state, size_t offset, std::uint32_t value) {
    std::memcpy(state.data() + offset, &value, 4);
    return state;
}

TEST_F(Savestates, AreAlwaysTheSameSizeAndStartWithTheHeader) {
    attach();
    EXPECT_EQ(frontend.core.serialize_size(), state_size);  // also before a game is loaded
    ASSERT_TRUE(frontend::start(frontend));
    const auto state = frontend::save_state(frontend);
    ASSERT_EQ(state.size(), state_size);
    EXPECT_EQ(std::memcmp(state.data(), "LKSP", 4), 0);
    // Magic, version and body size. The body size leaves out the 12 header bytes.
    const std::uint32_t header[3] = {0x50534B4C, 1, 3344};
    EXPECT_EQ(std::memcmp(state.data(), header, sizeof header), 0);
}

TEST_F(Savestates, SerializeNeedsRoomAndLeavesTheRestOfTheBuffer) {
    attach();
    ASSERT_TRUE(frontend::start(frontend));
    std::vector<std::uint8_t> buffer(state_size + 100, 0xEE);
    // One byte too few is the closest miss, and the fill value shows that not even the header was
    // written before the refusal.
    EXPECT_FALSE(frontend.core.serialize(buffer.data(), state_size - 1));
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(state_size + 100, 0xEE)) << "nothing written";

    EXPECT_TRUE(frontend.core.serialize(buffer.data(), state_size + 100));
    for (size_t i = state_size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
    const auto exact = frontend::save_state(frontend);
    EXPECT_TRUE(std::equal(exact.begin(), exact.end(), buffer.begin()));
}

TEST_F(Savestates, RefuseShortBuffersSilentlyAndForeignHeadersWithAWarning) {
    attach();
    ASSERT_TRUE(frontend::start(frontend));
    const auto good = frontend::save_state(frontend);
    // Moves the match on from the saved one, so that a load which wrongly went through would show
    // in the comparison.
    run(5);
    const MatchState before = match();
    negotiation.log_lines.clear();

    EXPECT_FALSE(frontend.core.unserialize(good.data(), state_size - 1));
    EXPECT_TRUE(negotiation.log_lines.empty());

    // Each of these has the right length and one wrong header word, so only the header check can
    // refuse it. The last one gives the size of the whole savestate where the body's belongs.
    const std::vector<std::uint8_t> foreign[] = {
        with_word(good, 0, 0x4C534B50),  // "PKSL"
        with_word(good, 4, 2),           // version 2
        with_word(good, 4, 0),
        with_word(good, 8, 3343),        // body size
        with_word(good, 8, 3356),
    };
    for (const auto& state : foreign) {
        negotiation.log_lines.clear();
        EXPECT_FALSE(frontend::load_state(frontend, state));
        EXPECT_EQ(negotiation.log_lines, std::vector<std::string>{"[warn] [larkspin] not a savestate of this larkspin\n"});
        EXPECT_TRUE(testing::same_bytes(before, match())) << "the match is unchanged";
    }
}

TEST_F(Savestates, RoundTripExactlyAndTheMatchGoesOnTheSame) {
    attach();
    ASSERT_TRUE(frontend::start(frontend));
    run(20, frontend::retropad::right);
    const auto saved = frontend::save_state(frontend);

    auto play_on = [&] {
        std::vector<std::uint64_t> hashes;
        for (int i = 0; i < 60; ++i) {
            // The buttons depend on i alone, so both passes feed the same input: ten frames down,
            // ten frames A, three times over.
            run(1, (i % 20 < 10) ? frontend::retropad::down : frontend::retropad::a);
            const auto state = frontend::save_state(frontend);
            hashes.push_back(frontend::fingerprint(state.data(), state.size()));
            // Sizes are in bytes: four to a pixel here, two to a sample below.
            hashes.push_back(frontend::fingerprint(frontend.video.data(), frontend.video.size() * 4));
            hashes.push_back(frontend::fingerprint(frontend.audio.data(), frontend.audio.size() * 2));
        }
        return hashes;
    };
    // Also leaves the match 60 frames past the saved state, so the load below has real work to do.
    const auto first = play_on();

    // Longer buffers are fine: bytes past the savestate are ignored.
    std::vector<std::uint8_t> padded = saved;
    padded.resize(state_size + 7, 0x99);
    ASSERT_TRUE(frontend.core.unserialize(padded.data(), padded.size()));
    EXPECT_EQ(frontend::save_state(frontend), saved) << "byte for byte, padding included";
    // Picture and sound must match too, so whatever they depend on has to be in the savestate or
    // follow from it.
    EXPECT_EQ(play_on(), first);
}

TEST_F(Savestates, LoadWorksWithoutALoadedGame) {
    attach();
    ASSERT_TRUE(frontend::start(frontend));
    run(7);
    const auto saved = frontend::save_state(frontend);

    frontend::Frontend second;  // a second, untouched core
    std::string error;
    // Attached without the recorder, whose single set of pointers is in use by the fixture's core.
    // Neither init nor load_game is called on this one.
    ASSERT_TRUE(testing::attach_fresh(second, error)) << error;
    ASSERT_TRUE(frontend::load_state(second, saved));
    EXPECT_EQ(frontend::save_state(second), saved);
    // TearDown only detaches the fixture's frontend, so this one is detached by hand.
    frontend::detach(second);
}

}  // namespace
}  // namespace larkspin
