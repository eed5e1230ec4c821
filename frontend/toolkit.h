// What every frontend here answers a core, in one place: the headless
// frontend (frontend.h), the web player, the tests' negotiation recorder and
// the benchmarks all call these, so that they never drift apart.
//
//   - the environment: no content needed, controller and input descriptions
//     noted, XRGB8888 pictures only, a log interface when one is offered;
//   - the input state of four RetroPads from their held-button masks;
//   - a frame taken without its pitch (rows packed) into a buffer sized once
//     from retro_get_system_av_info;
//   - a log call formatted into a caller's buffer.
//
// Nothing here allocates: buffers are the caller's, sized at start.
#pragma once

#include <libretro.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>

namespace frontend {

inline constexpr int pad_count = 4;

// Buttons held on one RetroPad: bit n is RETRO_DEVICE_ID_JOYPAD id n.
using PadMask = std::uint16_t;

// What a RetroPad with these buttons held answers to an input-state query:
// 1 or 0 for a joypad button of ports 0..3, 0 for anything else.
std::int16_t pad_answer(const PadMask (&pads)[pad_count], unsigned port, unsigned device, unsigned index,
                        unsigned id);

// One input-state query a core made, and what it was told.
struct InputQuery {
    unsigned port, device, index, id;
    std::int16_t answer = 0;
};

// The four pads that give every query of a frame the answer it records:
// false when no pads do (a button answered other than 0 or 1, or both ways in
// one frame; anything but a RetroPad button of ports 0..3 answered other than 0).
bool pads_answering(std::span<const InputQuery> queries, PadMask (&pads)[pad_count]);

// Recorded answers, as a movie keeps them: one little-endian 16-bit word per
// query, in the order the core asked.
inline constexpr std::size_t answer_bytes = 2;
void put_answer(std::uint8_t* out, std::int16_t answer);

// Playing recorded answers back, query by query.
struct AnswerStream {
    std::span<const std::uint8_t> bytes;  // whole answers
    std::size_t next = 0;                 // byte offset of the next answer
    bool ran_out = false;                 // a query came after the last answer
};

// The next recorded answer; 0, and ran_out set, once none is left.
std::int16_t next_answer(AnswerStream& stream);

// How a frontend answers the environment beyond the fixed policy.
struct EnvironmentAnswers {
    retro_log_printf_t log = nullptr;  // handed out for GET_LOG_INTERFACE; null: no log interface
};

// The answer to one environment call: true for SET_SUPPORT_NO_GAME,
// SET_CONTROLLER_INFO and SET_INPUT_DESCRIPTORS (noted), for
// SET_PIXEL_FORMAT with XRGB8888 only, for GET_LOG_INTERFACE when a logger
// is offered; false for every other command.
bool answer_environment(unsigned cmd, void* data, const EnvironmentAnswers& answers);

// Room for what a core hands over in one frame, from what it announces.
struct Capacity {
    std::size_t frame_pixels = 0;  // max_width x max_height, XRGB8888 words
    std::size_t audio_frames = 0;  // stereo frames per video frame: sample_rate / fps, rounded up
};
Capacity capacity_for(const retro_system_av_info& av);

// Copies a frame of width x height XRGB8888 pixels, rows pitch bytes apart,
// into out with its rows packed. False (out untouched) for a duplicate frame
// (null data) or one larger than capacity pixels.
bool copy_frame(std::uint32_t* out, std::size_t capacity, const void* data, unsigned width, unsigned height,
                std::size_t pitch);

// "debug", "info", "warn" or "error", as log lines are marked.
const char* log_level_name(retro_log_level level);

// A core's log call as text, its trailing newline kept, cut to fit size bytes
// with the terminating zero; returns the length written.
std::size_t format_log_text(char* out, std::size_t size, const char* format, va_list args);

// The same as a marked line, "[warn] text".
std::size_t format_log_line(char* out, std::size_t size, retro_log_level level, const char* format, va_list args);

}  // namespace frontend
