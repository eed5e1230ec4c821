// What the web player keeps beside the core's savestate: who plays each of
// the four seats, the bots' memories and the frames run. One fixed-size
// record of fixed-width integers without pointers, so that the page saves it
// byte for byte after the core's savestate and takes it back as it was (a
// little-endian record; WebAssembly is little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bots/bot.h"
#include "frontend/toolkit.h"

namespace web {

// Who plays a seat. A human's buttons come from the page; a bot's from
// bots::bot_pad; nobody holds nothing (the page sends no buttons for it).
enum Seat : std::uint8_t { nobody = 0, bot = 1, human = 2 };
inline constexpr std::uint8_t seat_kinds = 3;
// Each Seat's name as the page calls it, in the enum's order.
inline constexpr const char* seat_kind_names[seat_kinds] = {"nobody", "bot", "human"};

struct SeatRecord {
    std::uint32_t magic;    // 0x53574B4C: the bytes "LKWS"
    std::uint32_t version;  // 1
    std::uint32_t frame;    // frames run since the core started, or since the match loaded from a file
    std::uint8_t seat[frontend::pad_count];            // Seat, port by port
    bots::BotMemory memory[frontend::pad_count];       // each bot seat's memory; reset when the seat changes hands
};
static_assert(sizeof(SeatRecord) == 96);
static_assert(offsetof(SeatRecord, magic) == 0);
static_assert(offsetof(SeatRecord, version) == 4);
static_assert(offsetof(SeatRecord, frame) == 8);
static_assert(offsetof(SeatRecord, seat) == 12);
static_assert(offsetof(SeatRecord, memory) == 16);

inline constexpr std::uint32_t seat_record_magic = 0x53574B4C;
inline constexpr std::uint32_t seat_record_version = 1;

// The record is one this player wrote: its magic, its version, seats it
// knows, and on every seat a memory a bot could have left (bots::valid; a
// seat no bot plays holds a fresh one, which passes).
inline bool valid(const SeatRecord& record) {
    if (record.magic != seat_record_magic || record.version != seat_record_version) return false;
    for (const std::uint8_t seat : record.seat) {
        if (seat >= seat_kinds) return false;
    }
    for (const bots::BotMemory& memory : record.memory) {
        if (!bots::valid(memory)) return false;
    }
    return true;
}

}  // namespace web
