/*
 * Holds the rules for answering a core as functions that keep no state of their own: callers pass
 * in the pads, streams and buffers. pad_answer defines the input rule, and pads_answering inverts
 * it by calling it again. put_answer and next_answer are the two halves of one byte format.
 * capacity_for gives the room that copy_frame then checks a picture against, and the log
 * formatters share one way of counting what was really written.
 */
#include "toolkit.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace frontend {

std::int16_t pad_answer(const PadMask (&pads)[pad_count], unsigned port, unsigned device, unsigned index,
                        unsigned id) {
    // A mask has 16 bits, so a larger id has no bit to read. That includes libretro's query for
    // all buttons at once, id 256, which is answered 0.
    if (port >= pad_count || device != RETRO_DEVICE_JOYPAD || index != 0 || id > 15) return 0;
    return static_cast<std::int16_t>((pads[port] >> id) & 1);
}

// Works in two passes: the first collects every button answered 1, the second replays all queries
// against the finished pads. If id 8 of port 0 is answered 1 and later 0, the first pass sets
// pads[0] to 256 and the second finds 1 where 0 was recorded. An answer of 5 passes the first and
// fails the second. After false, pads may be partly filled.
bool pads_answering(std::span<const InputQuery> queries, PadMask (&pads)[pad_count]) {
    for (PadMask& pad : pads) pad = 0;
    for (const InputQuery& q : queries) {
        if (q.answer == 1 && pad_answer(pads, q.port, q.device, q.index, q.id) == 0) {
            if (q.port >= pad_count || q.device != RETRO_DEVICE_JOYPAD || q.index != 0 || q.id > 15) return false;
            pads[q.port] = static_cast<PadMask>(pads[q.port] | (1u << q.id));
        }
    }
    for (const InputQuery& q : queries) {
        if (pad_answer(pads, q.port, q.device, q.index, q.id) != q.answer) return false;
    }
    return true;
}

void put_answer(std::uint8_t* out, std::int16_t answer) {
    // Made unsigned so that the shift brings in zeros: -2 becomes 0xFFFE, stored as FE FF, and
    // next_answer turns it back into -2.
    const auto word = static_cast<std::uint16_t>(answer);
    out[0] = static_cast<std::uint8_t>(word & 0xFF);
    out[1] = static_cast<std::uint8_t>(word >> 8);
}

std::int16_t next_answer(AnswerStream& stream) {
    // The subtraction is unsigned, so next must never exceed the size. It holds because next moves
    // by 2 only when 2 bytes remain. Of 5 bytes, two answers are read and the odd byte is left.
    if (stream.bytes.size() - stream.next < answer_bytes) {
        stream.ran_out = true;
        return 0;
    }
    const auto word = static_cast<std::uint16_t>(stream.bytes[stream.next] | (stream.bytes[stream.next + 1] << 8));
    stream.next += answer_bytes;
    return static_cast<std::int16_t>(word);
}

bool answer_environment(unsigned cmd, void* data, const EnvironmentAnswers& answers) {
    switch (cmd) {
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
            return true;  // noted: every port has a RetroPad and no content is needed
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            if (answers.log == nullptr) return false;
            static_cast<retro_log_callback*>(data)->log = answers.log;
            return true;
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            // Other formats are refused because copy_frame and the picture buffers count four
            // bytes per pixel.
            return *static_cast<const retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
        default:
            return false;
    }
}

Capacity capacity_for(const retro_system_av_info& av) {
    Capacity c;
    // Widened before multiplying, so that two large dimensions do not wrap in 32 bits.
    c.frame_pixels = static_cast<std::size_t>(av.geometry.max_width) * av.geometry.max_height;
    if (av.timing.fps > 0 && av.timing.sample_rate > 0) {
        // Rounded up because the sound of one frame may exceed the average: 48000 / 59.94 is about
        // 800.8, giving 801. With a rate of zero the room stays 0.
        c.audio_frames = static_cast<std::size_t>(std::ceil(av.timing.sample_rate / av.timing.fps));
    }
    return c;
}

bool copy_frame(std::uint32_t* out, std::size_t capacity, const void* data, unsigned width, unsigned height,
                std::size_t pitch) {
    if (data == nullptr || static_cast<std::size_t>(width) * height > capacity) return false;
    const auto* rows = static_cast<const unsigned char*>(data);
    for (unsigned y = 0; y < height; ++y) {
        // Steps by pitch in the source and by width in out. At width 256 and pitch 2048, each row
        // copies 1024 bytes and skips the padding after them.
        std::memcpy(out + static_cast<std::size_t>(y) * width, rows + y * pitch, width * sizeof(std::uint32_t));
    }
    return true;
}

const char* log_level_name(retro_log_level level) {
    switch (level) {
        case RETRO_LOG_DEBUG: return "debug";
        case RETRO_LOG_INFO: return "info";
        case RETRO_LOG_WARN: return "warn";
        case RETRO_LOG_ERROR: return "error";
        default: return "?";
    }
}

namespace {

// What vsnprintf wrote into size bytes, whatever it would have liked to write.
std::size_t written(int wanted, std::size_t size) {
    // vsnprintf returns the length it wanted, not what fitted: 20 wanted in 8 bytes means 7
    // characters and the zero. A negative result is an error and counts as nothing.
    if (wanted < 0 || size == 0) return 0;
    return static_cast<std::size_t>(wanted) < size ? static_cast<std::size_t>(wanted) : size - 1;
}

}  // namespace

std::size_t format_log_text(char* out, std::size_t size, const char* format, va_list args) {
    if (size > 0) out[0] = '\0';
    return written(std::vsnprintf(out, size, format, args), size);
}

std::size_t format_log_line(char* out, std::size_t size, retro_log_level level, const char* format, va_list args) {
    // mark is at most size - 1, so size - mark cannot wrap and the text overwrites the mark's
    // terminating zero. "[warn] " takes 7 bytes from the room.
    const std::size_t mark = written(std::snprintf(out, size, "[%s] ", log_level_name(level)), size);
    return mark + format_log_text(out + mark, size - mark, format, args);
}

}  // namespace frontend
