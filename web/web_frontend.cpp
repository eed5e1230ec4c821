// The web player's side of the libretro boundary. The core is linked in as
// the static library it is built as here; this file is the frontend it talks
// to: it answers the core through the frontend toolkit (environment, pads,
// frame copy, log text), keeps a copy of the picture and the sound in static
// buffers, plays the bots' seats (bots/bot.h, steering by the match record in
// the core's savestate before each frame, as larkspin-host does) and gives
// the page's JavaScript a few plain C functions to drive all of it. Nothing
// is allocated: the buffers have a fixed room, and start fails when what the
// core announces does not fit it.
#include <libretro.h>

#include <emscripten/console.h>
#include <emscripten/emscripten.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bots/bot.h"
#include "core/savestate.h"
#include "frontend/toolkit.h"
#include "host/savestate_body.h"
#include "sim/match_state.h"
#include "web/seat_record.h"

namespace {

constexpr std::size_t max_pixels = 640 * 480;     // the largest picture the player holds
constexpr std::size_t max_audio_frames = 2048;    // stereo frames per video frame
constexpr std::size_t state_capacity = 16384;     // room for the core's savestate, checked at start

std::uint32_t video[max_pixels];            // XRGB8888, rows packed
std::int16_t audio[max_audio_frames * 2];   // left, right, left, ...
std::uint8_t state[state_capacity];         // savestates pass through here both ways
std::uint8_t before[state_capacity];        // the savestate before a frame, for the bots
frontend::PadMask pads[frontend::pad_count];        // the page's, for the seats bots do not play
frontend::PadMask played[frontend::pad_count];      // what the core reads in the frame being run
web::SeatRecord seats{web::seat_record_magic, web::seat_record_version, 0, {}, {}};
web::SeatRecord kept;                       // the seat record passes through here both ways
retro_system_av_info announced{};           // what the core said at start
frontend::Capacity needed;                  // the room that asks for
bool keep_video = false;                    // copy the picture of the frame being run

void log_line(retro_log_level level, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const std::size_t length = frontend::format_log_text(line, sizeof line, format, args);
    va_end(args);
    if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
    if (level >= RETRO_LOG_ERROR) {
        emscripten_console_error(line);
    } else if (level == RETRO_LOG_WARN) {
        emscripten_console_warn(line);
    } else {
        emscripten_console_log(line);
    }
}

bool environment(unsigned command, void* data) { return frontend::answer_environment(command, data, {log_line}); }

void take_video(const void* data, unsigned width, unsigned height, std::size_t pitch) {
    if (keep_video) frontend::copy_frame(video, needed.frame_pixels, data, width, height, pitch);
}

std::size_t take_audio(const std::int16_t* data, std::size_t frames) {
    std::memcpy(audio, data, (frames < needed.audio_frames ? frames : needed.audio_frames) * 2 * sizeof(std::int16_t));
    return frames;
}

void take_sample(std::int16_t, std::int16_t) {}

void poll() {}

std::int16_t answer(unsigned port, unsigned device, unsigned index, unsigned id) {
    return frontend::pad_answer(played, port, device, index, id);
}

// The pads of the next frame: the page's, and the bots' for their seats,
// chosen from the match as it stands.
void choose_pads() {
    bool any_bot = false;
    for (int p = 0; p < frontend::pad_count; ++p) {
        played[p] = pads[p];
        any_bot = any_bot || seats.seat[p] == web::bot;
    }
    if (!any_bot || !retro_serialize(before, retro_serialize_size())) return;
    const larkspin::MatchState match = host::match_in(before, retro_serialize_size());
    for (int p = 0; p < frontend::pad_count; ++p) {
        if (seats.seat[p] == web::bot) played[p] = bots::bot_pad(match, p, seats.memory[p]);
    }
}

// The match came from a file: its bots start afresh.
void forget_bots(const std::uint8_t* savestate) {
    for (bots::BotMemory& memory : seats.memory) memory = {};
    seats.frame = static_cast<std::uint32_t>(host::match_in(savestate, retro_serialize_size()).frame);
}

}  // namespace

extern "C" {

// Starts the core with no content; false if it refused, or if its picture,
// sound or savestate would not fit the player's buffers.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_start() {
    retro_set_environment(environment);
    retro_set_video_refresh(take_video);
    retro_set_audio_sample(take_sample);
    retro_set_audio_sample_batch(take_audio);
    retro_set_input_poll(poll);
    retro_set_input_state(answer);
    retro_init();
    if (!retro_load_game(nullptr)) return false;
    static_assert(larkspin::savestate_size <= state_capacity);
    retro_get_system_av_info(&announced);
    needed = frontend::capacity_for(announced);
    const char* too_large = needed.frame_pixels > max_pixels          ? "picture"
                            : needed.audio_frames > max_audio_frames ? "sound per frame"
                            : retro_serialize_size() > state_capacity ? "savestate"
                                                                      : nullptr;
    if (too_large != nullptr) {
        char line[96];
        std::snprintf(line, sizeof line, "larkspin: the core's %s does not fit the web player's buffer", too_large);
        emscripten_console_error(line);
        retro_unload_game();
        retro_deinit();
        return false;
    }
    return true;
}

// What the core announced at start: its picture's size, its sample rate in
// Hz and the stereo frames of sound per video frame.
EMSCRIPTEN_KEEPALIVE unsigned larkspin_web_width() { return announced.geometry.base_width; }
EMSCRIPTEN_KEEPALIVE unsigned larkspin_web_height() { return announced.geometry.base_height; }
EMSCRIPTEN_KEEPALIVE double larkspin_web_sample_rate() { return announced.timing.sample_rate; }
EMSCRIPTEN_KEEPALIVE unsigned larkspin_web_audio_frames() { return static_cast<unsigned>(needed.audio_frames); }

EMSCRIPTEN_KEEPALIVE void larkspin_web_set_pads(unsigned pad1, unsigned pad2, unsigned pad3, unsigned pad4) {
    pads[0] = static_cast<frontend::PadMask>(pad1);
    pads[1] = static_cast<frontend::PadMask>(pad2);
    pads[2] = static_cast<frontend::PadMask>(pad3);
    pads[3] = static_cast<frontend::PadMask>(pad4);
}

// Who plays seat `port` (0-3): a web::Seat. A seat that changes hands
// starts its bot's memory afresh. False for a port or seat out of range.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_set_seat(unsigned port, unsigned seat) {
    if (port >= frontend::pad_count || seat >= web::seat_kinds) return false;
    if (seats.seat[port] != seat) seats.memory[port] = {};
    seats.seat[port] = static_cast<std::uint8_t>(seat);
    return true;
}

EMSCRIPTEN_KEEPALIVE unsigned larkspin_web_seat(unsigned port) {
    return port < frontend::pad_count ? seats.seat[port] : web::nobody;
}

// Runs `frames` frames: the bots' seats on their own pads, the others on the
// pads set last. The sound of the last frame is kept; its picture too when
// `picture` is true (the frames before it are never shown, so their pictures
// are not copied).
EMSCRIPTEN_KEEPALIVE void larkspin_web_run(unsigned frames, bool picture) {
    for (unsigned i = 0; i < frames; ++i) {
        keep_video = picture && i + 1 == frames;
        choose_pads();
        retro_run();
        ++seats.frame;
    }
    keep_video = false;
}

// A new match: its bots start afresh.
EMSCRIPTEN_KEEPALIVE void larkspin_web_reset() {
    retro_reset();
    for (bots::BotMemory& memory : seats.memory) memory = {};
    seats.frame = 0;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t* larkspin_web_video() { return video; }
EMSCRIPTEN_KEEPALIVE std::int16_t* larkspin_web_audio() { return audio; }
EMSCRIPTEN_KEEPALIVE std::uint8_t* larkspin_web_state() { return state; }
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_state_size() { return retro_serialize_size(); }

EMSCRIPTEN_KEEPALIVE web::SeatRecord* larkspin_web_record() { return &kept; }
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_record_size() { return sizeof kept; }

// The savestate goes to the state buffer, the seat record to the record buffer.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_save() {
    kept = seats;
    return retro_serialize(state, retro_serialize_size());
}

// Loads the first `size` bytes of the state buffer, the core's savestate as
// a file holds it: the bots start with fresh memory, the seats stay as they
// are. False (and the match as it was) when the core refuses them.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_load(std::size_t size) {
    if (size > state_capacity || !retro_unserialize(state, size)) return false;
    forget_bots(state);
    return true;
}

// Loads the savestate in the state buffer and the seat record in the record
// buffer together, as the page saved them: seats, bots' memories and frame
// as they were. False (and everything as it was) when either is refused.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_load_with_record(std::size_t size) {
    if (size > state_capacity || !web::valid(kept) || !retro_unserialize(state, size)) return false;
    seats = kept;
    return true;
}

}  // extern "C"
