// The web player's side of the libretro boundary. The core is linked in as
// the static library it is built as here; this file is the frontend it talks
// to: it answers the core through the frontend toolkit (environment, pads,
// frame copy, log text), keeps a copy of the picture and the sound in static
// buffers, plays the bots' seats (bots/bot.h, steering by the match record in
// the core's savestate before each frame, as larkspin-host does) and gives
// the page's JavaScript a few plain C functions to drive all of it. Playing
// allocates nothing: the buffers have a fixed room, and start fails when what
// the core announces does not fit it.
//
// After every frame it runs it reads the match's events (sim/match_events.h:
// robots hit and knocked down, rounds won and begun) and gathers them until
// the page takes them; it also reads the events between two savestates the
// page hands it (online play's settled frames), and a summary of the match
// as it stands, each through a few plain accessors: the page never looks
// into the match record's bytes.
//
// It also keeps the match's replay and reads the user's files, with the
// tools' own readers compiled in (host/): every answer the core is given is
// written to the answer log (put_answer, a BSV movie's format) for the page
// to gather; a BSV movie is split into frames by a dry run through the core
// (read_bsv, play_movie) and then watched; RetroArch's .state files are
// unwrapped by unwrap_state, whose rzip chunks the page inflates with the
// browser's DecompressionStream and hands back here. Only these file paths
// allocate (the heap is fixed: -sINITIAL_MEMORY in CMakeLists.txt).
#include <libretro.h>

#include <emscripten/console.h>
#include <emscripten/emscripten.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bots/bot.h"
#include "core/savestate.h"
#include "frontend/toolkit.h"
#include "gfx/art.h"
#include "gfx/views.h"
#include "host/bsv_reader.h"
#include "host/bsv_writer.h"
#include "host/savestate_body.h"
#include "host/state_container.h"
#include "host/user_files.h"
#include "sim/match_events.h"
#include "sim/match_state.h"
#include "web/seat_record.h"

namespace {

constexpr std::size_t max_pixels = 640 * 480;     // the largest picture the player holds
constexpr std::size_t max_audio_frames = 2048;    // stereo frames per video frame
constexpr std::size_t state_capacity = 16384;     // room for the core's savestate, checked at start

std::uint32_t video[max_pixels];            // XRGB8888, rows packed
std::uint32_t canvas_picture[max_pixels];   // the same picture as a canvas's ImageData holds it
std::int16_t audio[max_audio_frames * 2];   // left, right, left, ...
std::uint8_t state[state_capacity];         // savestates pass through here both ways
std::uint8_t before[state_capacity];        // the match's savestate as the frontend reads it (bots, events)
frontend::PadMask pads[frontend::pad_count];        // the page's, for the seats bots do not play
frontend::PadMask played[frontend::pad_count];      // what the core reads in the frame being run
web::SeatRecord seats{web::seat_record_magic, web::seat_record_version, 0, {}, {}};
web::SeatRecord kept;                       // the seat record passes through here both ways
retro_system_av_info announced{};           // what the core said at start
frontend::Capacity needed;                  // the room that asks for
bool keep_video = false;                    // copy the picture of the frame being run

// The events of the frames run since the page last took them, and the ones
// the page reads now: the last taken, or those between two savestates.
// `winner` is the winner of the last round won among them, else -1.
struct Events {
    larkspin::MatchEvents seen;
    int winner = -1;
};
Events gathered;
Events read_events;
std::uint8_t compared[state_capacity];      // the later savestate of two compared
larkspin::MatchState summarised{};          // the match as the page's summary last read it

// The answer log: each answer the core is given, as a movie keeps it, until
// the page takes them (after every run of a few frames). The page runs at
// most run_slice frames between takes, so that the log never fills; if it
// did, lost says so and the page's replay is cut there.
constexpr unsigned run_slice = 64;
constexpr std::size_t log_capacity = 64 * 1024;
std::uint8_t answer_log[log_capacity];
std::size_t log_used = 0;
bool log_lost = false;

// Why the last file was refused, for the page to show.
std::string refusal;

bool refuse(const std::string& reason) {
    refusal = reason;
    return false;
}

// A movie being watched: each frame's four pads, found by the dry run.
// The largest movie watched is 8 MiB (max_watch_bytes); its copy is in the
// heap only during the dry run. At least one answer a frame, a frame per
// 2 bytes at worst; the core asks 20 or more a frame, so 8 MiB is at most
// 8 MiB / 40 = 209,715 frames, an hour of play: max_watch_frames holds them
// (1.6 MiB here). The heap (32 MB, CMakeLists.txt) holds the movie, an .state
// file of max_savestate_bytes with its chunks' list and inflated bytes, and
// the core's own buffers.
constexpr std::size_t max_watch_bytes = 8u << 20;
constexpr std::size_t max_watch_frames = 209716;
struct WatchedFrame {
    frontend::PadMask pads[frontend::pad_count];
};
WatchedFrame watched[max_watch_frames];
std::size_t watch_frames = 0;  // frames of the movie being watched, 0 when none is
std::size_t watch_next = 0;    // the next frame to show

// The dry run: the movie's answers go to the core, its queries are noted.
constexpr std::size_t max_queries = 256;
frontend::AnswerStream* dry_stream = nullptr;
frontend::InputQuery dry_queries[max_queries];
std::size_t dry_query_count = 0;
bool dry_too_many = false;
std::uint8_t held[state_capacity];  // the match during a step of the dry run, back after it

// An .state file's rzip chunks, as the page inflated them, handed out in order.
std::vector<host::RzipChunk> chunks;
struct Inflated {
    std::vector<std::uint8_t> bytes;
    bool ok = false;
};
std::vector<Inflated> inflated;
std::size_t inflated_next = 0;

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
    if (dry_stream != nullptr) return frames;  // a dry run's sound is never heard
    std::memcpy(audio, data, (frames < needed.audio_frames ? frames : needed.audio_frames) * 2 * sizeof(std::int16_t));
    return frames;
}

void take_sample(std::int16_t, std::int16_t) {}

void poll() {}

std::int16_t answer(unsigned port, unsigned device, unsigned index, unsigned id) {
    if (dry_stream != nullptr) {
        const std::int16_t given = frontend::next_answer(*dry_stream);
        if (dry_query_count < max_queries) {
            dry_queries[dry_query_count++] = {port, device, index, id, given};
        } else {
            dry_too_many = true;
        }
        return given;
    }
    const std::int16_t given = frontend::pad_answer(played, port, device, index, id);
    if (log_used + frontend::answer_bytes <= log_capacity) {
        frontend::put_answer(answer_log + log_used, given);
        log_used += frontend::answer_bytes;
    } else {
        log_lost = true;
    }
    return given;
}

// The match came from a file: its bots start afresh.
void forget_bots(const std::uint8_t* savestate) {
    for (bots::BotMemory& memory : seats.memory) memory = {};
    seats.frame = static_cast<std::uint32_t>(host::match_in(savestate, retro_serialize_size()).frame);
}

// The match as it stands, read through the core's savestate (all zero
// should the core write none).
larkspin::MatchState current_match() {
    if (!retro_serialize(before, retro_serialize_size())) return {};
    return host::match_in(before, retro_serialize_size());
}

// Adds one frame's events to `into`.
void gather(Events& into, const larkspin::MatchEvents& frame, const larkspin::MatchState& now) {
    into.seen.round_begins |= frame.round_begins;
    into.seen.round_won |= frame.round_won;
    for (int p = 0; p < larkspin::player_count; ++p) {
        into.seen.hit[p] |= frame.hit[p];
        into.seen.knocked_down[p] |= frame.knocked_down[p];
    }
    if (frame.round_won) into.winner = now.winner;
}

// The pads of the next frame: the page's, and the bots' for their seats,
// chosen from the match as it stands.
void choose_pads(const larkspin::MatchState& match) {
    for (int p = 0; p < frontend::pad_count; ++p) {
        played[p] = seats.seat[p] == web::bot ? bots::bot_pad(match, p, seats.memory[p]) : pads[p];
    }
}

// Runs one frame from the match `was` (as it stands) on the pads played:
// the picture kept when asked, its events gathered.
void run_one(const larkspin::MatchState& was, bool picture) {
    keep_video = picture;
    retro_run();
    keep_video = false;
    ++seats.frame;
    const larkspin::MatchState now = current_match();
    gather(gathered, larkspin::match_events(was, now), now);
}

// Puts the match at a movie's start: its savestate, or the core's own start
// when it has none (RetroArch plays such a movie on the core as it loaded).
bool load_movie_start(const host::BsvMovie& movie) {
    if (movie.start_state.empty()) {
        retro_reset();
        return true;
    }
    return movie.start_state.size() <= state_capacity &&
           retro_unserialize(movie.start_state.data(), movie.start_state.size());
}

// The movie being checked: its frames found by a dry run through the core
// from its start, a few at a time between the page's frames. Between steps
// the core holds the match, which plays on; the dry run's own place waits in
// checked_core. The movie's bytes are the page's, kept in the heap until the
// check ends.
struct MovieCheck {
    host::BsvMovie movie;
    host::MoviePlay play;
    std::size_t frames = 0;
};
std::optional<MovieCheck> check;
std::uint8_t checked_core[state_capacity];

// Runs up to `steps` frames of the dry run from where the core stands; false
// (the reason in refusal) when the movie is refused.
bool dry_run(MovieCheck& movie, unsigned steps) {
    std::string error;
    bool too_long = false;
    bool going = true;
    for (unsigned step = 0; going && step < steps && !movie.play.done(); ++step) {
        going = movie.play.step(
            [&](frontend::AnswerStream& stream) {
                dry_stream = &stream;
                dry_query_count = 0;
                retro_run();
                dry_stream = nullptr;
                return std::span<const frontend::InputQuery>(dry_queries, dry_query_count);
            },
            [&](const frontend::PadMask (&pads)[frontend::pad_count]) {
                if (dry_too_many) return false;
                if (movie.frames == max_watch_frames) {
                    too_long = true;
                    return false;
                }
                std::memcpy(watched[movie.frames++].pads, pads, sizeof pads);
                return true;
            },
            error);
    }
    if (dry_too_many) error = "a frame of the movie asks for more than " + std::to_string(max_queries) + " answers";
    if (too_long) error = "the movie holds more than " + std::to_string(max_watch_frames) + " frames";
    dry_too_many = false;
    return going || refuse(error);
}

// Hands out the page's inflated chunks, in order, as unwrap_state asks for them.
bool handed_chunk(std::span<const std::uint8_t>, std::size_t limit, std::vector<std::uint8_t>& out,
                  std::string& error) {
    if (inflated_next >= inflated.size()) {
        error = "the page inflated no such chunk";
        return false;
    }
    const Inflated& chunk = inflated[inflated_next++];
    if (!chunk.ok) {
        error = "not a zlib stream that ends where the chunk does";
        return false;
    }
    if (chunk.bytes.size() > limit) {
        error = "it inflates past " + std::to_string(limit) + " bytes";
        return false;
    }
    out.insert(out.end(), chunk.bytes.begin(), chunk.bytes.end());
    return true;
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

// What the page names and draws as the core does, which the page checks as
// it loads: the name of each seat kind (null past the last), each player's
// colour (0xRRGGBB, the robot's body) and one field of each player's view
// (0 x, 1 y, 2 width, 3 height, in pixels; -1 past the last).
EMSCRIPTEN_KEEPALIVE const char* larkspin_web_seat_kind_name(unsigned kind) {
    return kind < web::seat_kinds ? web::seat_kind_names[kind] : nullptr;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t larkspin_web_player_colour(unsigned player) {
    return player < frontend::pad_count ? larkspin::art_book.players[player].body : 0;
}

EMSCRIPTEN_KEEPALIVE int larkspin_web_view(unsigned player, unsigned field) {
    if (player >= frontend::pad_count || field >= 4) return -1;
    const larkspin::ViewRect view = larkspin::view_rect(static_cast<int>(player));
    const int fields[4] = {view.x, view.y, view.width, view.height};
    return fields[field];
}

// Runs `frames` frames: the bots' seats on their own pads, the others on the
// pads set last. The sound of the last frame is kept; its picture too when
// `picture` is true (the frames before it are never shown, so their pictures
// are not copied).
// At most run_slice frames a call (the page takes the answer log between).
EMSCRIPTEN_KEEPALIVE void larkspin_web_run(unsigned frames, bool picture) {
    if (frames > run_slice) frames = run_slice;
    for (unsigned i = 0; i < frames; ++i) {
        const larkspin::MatchState was = current_match();
        choose_pads(was);
        run_one(was, picture && i + 1 == frames);
    }
}

EMSCRIPTEN_KEEPALIVE unsigned larkspin_web_run_slice() { return run_slice; }

// A new match: its bots start afresh.
EMSCRIPTEN_KEEPALIVE void larkspin_web_reset() {
    retro_reset();
    for (bots::BotMemory& memory : seats.memory) memory = {};
    seats.frame = 0;
    watch_frames = watch_next = 0;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t* larkspin_web_video() { return video; }

// The kept picture as a canvas takes it (ImageData's bytes R, G, B, A, the
// alpha opaque), converted from the XRGB8888 words afresh on each call: the
// page's one pass over the pixels of a frame it shows. Two pixels a step:
// each 64-bit word's red and blue bytes swap places.
EMSCRIPTEN_KEEPALIVE std::uint32_t* larkspin_web_picture() {
    const std::size_t pixels = std::size_t{announced.geometry.base_width} * announced.geometry.base_height;
    std::size_t i = 0;
    for (; i + 2 <= pixels; i += 2) {
        std::uint64_t two;
        std::memcpy(&two, video + i, sizeof two);
        two = 0xff000000ff000000u | (two & 0x0000ff000000ff00u) | ((two & 0x000000ff000000ffu) << 16) |
              ((two >> 16) & 0x000000ff000000ffu);
        std::memcpy(canvas_picture + i, &two, sizeof two);
    }
    for (; i < pixels; ++i) {
        const std::uint32_t word = video[i];
        canvas_picture[i] = 0xff000000u | (word & 0x0000ff00u) | ((word & 0xffu) << 16) | ((word >> 16) & 0xffu);
    }
    return canvas_picture;
}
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
    watch_frames = watch_next = 0;
    return true;
}

// Loads the savestate in the state buffer and the seat record in the record
// buffer together, as the page saved them: seats, bots' memories and frame
// as they were. False (and everything as it was) when either is refused.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_load_with_record(std::size_t size) {
    if (size > state_capacity || !web::valid(kept) || !retro_unserialize(state, size)) return false;
    seats = kept;
    watch_frames = watch_next = 0;
    return true;
}

// The answer log: the answers given since the page last took them, and
// whether any were lost for want of room. Taking them empties the log.
EMSCRIPTEN_KEEPALIVE std::uint8_t* larkspin_web_answers() { return answer_log; }
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_answers_used() { return log_used; }
EMSCRIPTEN_KEEPALIVE bool larkspin_web_answers_lost() { return log_lost; }
EMSCRIPTEN_KEEPALIVE void larkspin_web_answers_taken() {
    log_used = 0;
    log_lost = false;
}

// A movie's 16-byte header for a savestate of state_size bytes, by the tools' own writer.
EMSCRIPTEN_KEEPALIVE std::uint8_t* larkspin_web_bsv_header(std::uint32_t state_size) {
    static std::uint8_t header[host::bsv_header_size];
    host::bsv_header(header, state_size);
    return header;
}

// The events of the frames run (played or watched) since the page last took
// them become the ones read below, and gathering starts afresh.
EMSCRIPTEN_KEEPALIVE void larkspin_web_take_events() {
    read_events = gathered;
    gathered = {};
}

// The events of the step from the savestate in the state buffer to the one
// in the buffer of larkspin_web_compared, both `size` bytes, become the ones
// read below (none when either holds no match record).
EMSCRIPTEN_KEEPALIVE std::uint8_t* larkspin_web_compared() { return compared; }
EMSCRIPTEN_KEEPALIVE void larkspin_web_compare(std::size_t size) {
    read_events = {};
    if (size > state_capacity || !host::holds_match(size)) return;
    const larkspin::MatchState now = host::match_in(compared, size);
    gather(read_events, larkspin::match_events(host::match_in(state, size), now), now);
}

// The events read: per seat (0-3) hit or knocked down, a round won (and
// its winner, -1 for none), a round begun.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_hit(unsigned port) {
    return port < frontend::pad_count && read_events.seen.hit[port];
}
EMSCRIPTEN_KEEPALIVE bool larkspin_web_knocked_down(unsigned port) {
    return port < frontend::pad_count && read_events.seen.knocked_down[port];
}
EMSCRIPTEN_KEEPALIVE bool larkspin_web_round_won() { return read_events.seen.round_won; }
EMSCRIPTEN_KEEPALIVE int larkspin_web_round_winner() { return read_events.winner; }
EMSCRIPTEN_KEEPALIVE bool larkspin_web_round_begins() { return read_events.seen.round_begins; }

// The match as it stands is read for the summary below.
EMSCRIPTEN_KEEPALIVE void larkspin_web_summarise() { summarised = current_match(); }
EMSCRIPTEN_KEEPALIVE unsigned larkspin_web_round() { return summarised.round; }
EMSCRIPTEN_KEEPALIVE bool larkspin_web_round_over() { return summarised.round_over != 0; }
EMSCRIPTEN_KEEPALIVE int larkspin_web_winner() { return summarised.winner; }
EMSCRIPTEN_KEEPALIVE int larkspin_web_hearts(unsigned port) {
    return port < frontend::pad_count ? summarised.robots[port].hearts : 0;
}
EMSCRIPTEN_KEEPALIVE int larkspin_web_gems(unsigned port) {
    return port < frontend::pad_count ? summarised.robots[port].gems : 0;
}

// Why the last movie or file was refused (text, zero-ended).
EMSCRIPTEN_KEEPALIVE const char* larkspin_web_refusal() { return refusal.c_str(); }

EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_max_movie_bytes() { return max_watch_bytes; }
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_max_file_bytes() { return host::max_savestate_bytes; }

// Begins checking a BSV movie of `size` bytes at `file` (the page's, in the
// heap until the check ends) for watching; larkspin_web_check_movie then
// finds its frames. False (the reason in larkspin_web_refusal) when it is
// refused outright; the match is as it was either way.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_begin_movie(const std::uint8_t* file, std::size_t size) {
    check.reset();
    if (size > max_watch_bytes) {
        return refuse("the movie holds more than " + std::to_string(max_watch_bytes) + " bytes");
    }
    host::BsvMovie movie;
    std::string error;
    if (!host::read_bsv({file, size}, movie, error)) return refuse(error);
    if (!retro_serialize(held, retro_serialize_size())) return refuse("the core wrote no savestate of the match");
    const bool started = load_movie_start(movie) && retro_serialize(checked_core, retro_serialize_size());
    retro_unserialize(held, retro_serialize_size());
    if (!started) return refuse("the core refuses the movie's savestate");
    check.emplace(MovieCheck{movie, host::MoviePlay{movie}});
    return true;
}

// Runs up to `steps` frames of the dry run of the movie being checked: 1
// when it has run them and more are left; the number of frames plus 1 when
// the movie is whole, the match then at its start, watched (the answer log
// empty; seats and bots untouched); 0 when it is refused (the reason in
// larkspin_web_refusal), the match as it was, and the check over.
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_check_movie(unsigned steps) {
    if (!check || !retro_serialize(held, retro_serialize_size())) {
        refuse(check ? "the core wrote no savestate of the match" : "no movie is being checked");
        check.reset();
        return 0;
    }
    retro_unserialize(checked_core, retro_serialize_size());
    const bool whole = dry_run(*check, steps) && (!check->play.done() || check->frames > 0 ||
                                                  refuse("the movie holds no frame"));
    if (whole && !check->play.done()) {
        retro_serialize(checked_core, retro_serialize_size());
        retro_unserialize(held, retro_serialize_size());
        return 1;
    }
    const std::size_t frames = check->frames;
    const bool started = whole && load_movie_start(check->movie);
    check.reset();
    if (!started) {
        retro_unserialize(held, retro_serialize_size());
        return 0;
    }
    watch_frames = frames;
    watch_next = 0;
    if (retro_serialize(before, retro_serialize_size())) {
        seats.frame = static_cast<std::uint32_t>(host::match_in(before, retro_serialize_size()).frame);
    }
    log_used = 0;
    log_lost = false;
    return frames + 1;
}

// How far the check has gone: the movie's answer bytes played, and all of them.
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_checked_bytes() { return check ? check->play.answers_played() : 0; }
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_movie_bytes() { return check ? check->play.answer_bytes() : 0; }

// Gives up checking the movie (the match as it is plays on).
EMSCRIPTEN_KEEPALIVE void larkspin_web_end_check() { check.reset(); }

// Plays on up to `frames` frames of the movie being watched, on its pads
// (the seats' players are not asked); the picture of the last kept when
// `picture`. The frames run.
EMSCRIPTEN_KEEPALIVE unsigned larkspin_web_watch(unsigned frames, bool picture) {
    if (frames > run_slice) frames = run_slice;
    unsigned run = 0;
    for (; run < frames && watch_next < watch_frames; ++run) {
        std::memcpy(played, watched[watch_next++].pads, sizeof played);
        run_one(current_match(), picture && (run + 1 == frames || watch_next == watch_frames));
    }
    return run;
}

EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_watch_frames() { return watch_frames; }
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_watch_next() { return watch_next; }

// Watching ends and the seats play on from here, the bots with fresh memory.
EMSCRIPTEN_KEEPALIVE void larkspin_web_stop_watching() {
    watch_frames = watch_next = 0;
    if (retro_serialize(before, retro_serialize_size())) forget_bots(before);
}

// Lists the rzip chunks of the .state file of `size` bytes at `file`: their
// count, -1 (the reason in larkspin_web_refusal) when the stream is damaged,
// 0 for a file that is no rzip stream. larkspin_web_chunk gives each.
EMSCRIPTEN_KEEPALIVE int larkspin_web_state_chunks(const std::uint8_t* file, std::size_t size) {
    chunks.clear();
    inflated.clear();
    const std::span<const std::uint8_t> bytes{file, size};
    if (!host::is_rzip(bytes)) return 0;
    std::string error;
    if (!host::rzip_chunks(bytes, host::max_savestate_bytes, chunks, error)) {
        refuse(error);
        return -1;
    }
    inflated.resize(chunks.size());
    return static_cast<int>(chunks.size());
}

// Chunk i's offset, length and size (what it must inflate to), three words at the pointer.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* larkspin_web_chunk(std::size_t i) {
    static std::uint32_t words[3];
    if (i >= chunks.size()) {
        words[0] = words[1] = words[2] = 0;
        return words;
    }
    words[0] = static_cast<std::uint32_t>(chunks[i].offset);
    words[1] = static_cast<std::uint32_t>(chunks[i].length);
    words[2] = static_cast<std::uint32_t>(chunks[i].size);
    return words;
}

// Room for chunk i inflated, `size` bytes (at most one past the chunk's
// size, the sign of a chunk that gives too much), for the page to fill; null
// for a chunk or size out of range. A chunk given no room did not inflate.
EMSCRIPTEN_KEEPALIVE std::uint8_t* larkspin_web_inflated(std::size_t i, std::size_t size) {
    if (i >= inflated.size() || size > chunks[i].size + 1) return nullptr;
    inflated[i].bytes.assign(size, 0);
    inflated[i].ok = true;
    return inflated[i].bytes.data();
}

// Loads the file of `size` bytes at `file`: the core's savestate, or a
// RetroArch .state file around it (its rzip chunks inflated by the page
// beforehand). The bots start with fresh memory; seats stay. False (and the
// match as it was, the reason in larkspin_web_refusal) when it is refused.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_load_file(const std::uint8_t* file, std::size_t size) {
    std::vector<std::uint8_t> core_state;
    std::string error;
    inflated_next = 0;
    const bool unwrapped = host::unwrap_state({file, size}, host::max_savestate_bytes, core_state, error, handed_chunk);
    chunks.clear();
    inflated.clear();
    if (!unwrapped) return refuse(error);
    if (core_state.size() > state_capacity || !retro_unserialize(core_state.data(), core_state.size())) {
        return refuse("it is not a savestate of this larkspin");
    }
    forget_bots(core_state.data());
    watch_frames = watch_next = 0;
    return true;
}

}  // extern "C"
