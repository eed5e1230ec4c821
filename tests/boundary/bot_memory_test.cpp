// A bot's memory comes back from savestates' seat records, which a page may
// get from another page or a file: bots::valid takes exactly the memories a
// bot leaves, web::valid refuses a record holding any other on any seat, and
// every memory of long bot matches passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "bots/bot.h"
#include "fresh_core.h"
#include "frontend/retropad.h"
#include "play/match.h"
#include "web/seat_record.h"

namespace larkspin {
namespace {

using bots::BotMemory;
namespace pad = frontend::retropad;

struct MemoryCase {
    const char* what;
    std::function<void(BotMemory&)> change;
    bool valid;
};

// A memory some way into a match: the robot seen in the arena, not wandering.
constexpr BotMemory settled{.last_x = 2000, .last_y = 3000, .still_frames = 3};

// Wandering `frames` more frames `way`, as bot_pad starts a wander.
void wander(BotMemory& m, std::int32_t frames, frontend::PadMask way) {
    m.still_frames = 0;
    m.wander_frames = frames;
    m.wander_pad = way;
}

// Each field at the ends of its range and one step past them.
const MemoryCase memory_cases[] = {
    {"fresh", [](BotMemory& m) { m = {}; }, true},
    {"as settled", [](BotMemory&) {}, true},
    {"last_x 0", [](BotMemory& m) { m.last_x = 0; }, true},
    {"last_x -1", [](BotMemory& m) { m.last_x = -1; }, false},
    {"last_x at the arena's right edge", [](BotMemory& m) { m.last_x = 768 * 16 - 1; }, true},
    {"last_x past the arena", [](BotMemory& m) { m.last_x = 768 * 16; }, false},
    {"last_x INT_MIN", [](BotMemory& m) { m.last_x = INT32_MIN; }, false},
    {"last_y 0", [](BotMemory& m) { m.last_y = 0; }, true},
    {"last_y -1", [](BotMemory& m) { m.last_y = -1; }, false},
    {"last_y at the arena's bottom edge", [](BotMemory& m) { m.last_y = 576 * 16 - 1; }, true},
    {"last_y past the arena", [](BotMemory& m) { m.last_y = 576 * 16; }, false},
    {"still_frames 0", [](BotMemory& m) { m.still_frames = 0; }, true},
    {"still_frames -1", [](BotMemory& m) { m.still_frames = -1; }, false},
    {"still_frames 12", [](BotMemory& m) { m.still_frames = 12; }, true},
    {"still_frames 13", [](BotMemory& m) { m.still_frames = 13; }, false},
    {"still_frames INT_MAX", [](BotMemory& m) { m.still_frames = INT32_MAX; }, false},
    {"wander_frames -1", [](BotMemory& m) { m.wander_frames = -1; }, false},
    {"wandering 1 frame left", [](BotMemory& m) { wander(m, 1, pad::left); }, true},
    {"wandering 20 frames left", [](BotMemory& m) { wander(m, 20, pad::up); }, true},
    {"wandering 21 frames left", [](BotMemory& m) { wander(m, 21, pad::up); }, false},
    {"wandering INT_MAX frames", [](BotMemory& m) { wander(m, INT32_MAX, pad::up); }, false},
    {"wandering nowhere", [](BotMemory& m) { wander(m, 5, 0); }, false},
    {"wandering while counting still frames", [](BotMemory& m) { wander(m, 5, pad::down); m.still_frames = 1; }, false},
    {"done wandering right", [](BotMemory& m) { m.wander_pad = pad::right; }, true},
    {"done wandering down", [](BotMemory& m) { m.wander_pad = pad::down; }, true},
    {"wander_pad up and right", [](BotMemory& m) { m.wander_pad = pad::up | pad::right; }, false},
    {"wander_pad A", [](BotMemory& m) { m.wander_pad = pad::a; }, false},
    {"wander_pad B", [](BotMemory& m) { m.wander_pad = pad::b; }, false},
    {"wander_pad top bit", [](BotMemory& m) { m.wander_pad = 0x8000; }, false},
    {"unused 1", [](BotMemory& m) { m.unused = 1; }, false},
    {"unused 0x8000", [](BotMemory& m) { m.unused = 0x8000; }, false},
};

web::SeatRecord record_with_bots() {
    web::SeatRecord record{};
    record.magic = web::seat_record_magic;
    record.version = web::seat_record_version;
    record.frame = 1234;
    std::fill(std::begin(record.seat), std::end(record.seat), std::uint8_t{web::bot});
    std::fill(std::begin(record.memory), std::end(record.memory), settled);
    return record;
}

TEST(BotMemory, EachFieldIsTakenInItsRangeAndRefusedPastIt) {
    ASSERT_TRUE(bots::valid(settled));
    ASSERT_TRUE(web::valid(record_with_bots()));
    for (const MemoryCase& c : memory_cases) {
        SCOPED_TRACE(c.what);
        BotMemory memory = settled;
        c.change(memory);
        EXPECT_EQ(bots::valid(memory), c.valid);
        // The seat record takes it on each seat alike, whoever plays the seat.
        for (int seat = 0; seat < frontend::pad_count; ++seat) {
            for (const web::Seat kind : {web::bot, web::human, web::nobody}) {
                web::SeatRecord record = record_with_bots();
                record.seat[seat] = kind;
                record.memory[seat] = memory;
                EXPECT_EQ(web::valid(record), c.valid) << "on seat " << seat << " played by " << int{kind};
            }
        }
    }
}

TEST(BotMemory, SeatRecordsAreStillCheckedForTheRest) {
    const struct {
        const char* what;
        std::function<void(web::SeatRecord&)> change;
    } cases[] = {
        {"magic", [](web::SeatRecord& r) { r.magic ^= 1; }},
        {"version 2", [](web::SeatRecord& r) { r.version = 2; }},
        {"seat kind 3", [](web::SeatRecord& r) { r.seat[2] = web::seat_kinds; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        web::SeatRecord record = record_with_bots();
        c.change(record);
        EXPECT_FALSE(web::valid(record));
    }
}

// What the bots remember over a long match.
struct Seen {
    long frames = 0;
    std::int32_t most_still = 0, most_wander = 0;
};

// Plays `frames` frames on a fresh core, every bot's memory checked after each.
void play_checking_memories(play::Players players, long frames, Seen& seen) {
    frontend::Frontend frontend;
    std::string error;
    EXPECT_TRUE(testing::attach_fresh(frontend, error)) << error;
    EXPECT_TRUE(frontend::start(frontend));
    play::play_match(frontend, players, frames, [&](const play::PlayedFrame& f) {
        ++seen.frames;
        for (int p = 0; p < frontend::pad_count; ++p) {
            const BotMemory& m = players.memory[p];
            EXPECT_TRUE(bots::valid(m)) << "frame " << f.number << " port " << p + 1 << ": last " << m.last_x << ","
                                        << m.last_y << " still " << m.still_frames << " wander " << m.wander_frames
                                        << " pad " << m.wander_pad;
            seen.most_still = std::max(seen.most_still, m.still_frames);
            seen.most_wander = std::max(seen.most_wander, m.wander_frames);
        }
        return !::testing::Test::HasFailure();
    });
    frontend::detach(frontend);
}

// Bots on every port, and bots on three beside a player who stands still
// (the web player's solo match): every frame, every bot's memory is valid,
// and between them the memories reach the top of each counting range, so
// those ranges are the bots' own and no wider.
TEST(BotMatches, EveryMemoryABotLeavesIsValid) {
    play::Players beside_one = play::all_bots();
    beside_one.bot[0] = false;
    const struct {
        const char* what;
        play::Players players;
        long frames;
    } matches[] = {{"all bots", play::all_bots(), 30000}, {"bots beside one who stands still", beside_one, 20000}};

    Seen seen;
    long frames = 0;
    for (const auto& match : matches) {
        SCOPED_TRACE(match.what);
        play_checking_memories(match.players, match.frames, seen);
        frames += match.frames;
        EXPECT_EQ(seen.frames, frames);
    }
    EXPECT_EQ(seen.most_still, bots::most_still_frames);
    EXPECT_EQ(seen.most_wander, bots::wander_steps);
}

}  // namespace
}  // namespace larkspin
