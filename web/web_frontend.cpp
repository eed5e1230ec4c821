// The web player's side of the libretro boundary, the glue between the page's
// JavaScript and the core linked into the WebAssembly build. The core runs on
// the frontend every program here runs it on (frontend/frontend.h, over
// linked_core()), and a frame's pads are chosen as larkspin-host chooses them
// (play/match.h): the page's pads, the bots' for their seats (steering by the
// match record in the core's savestate before each frame), or a watched
// movie's. What is left here is the page's: plain C functions to drive all of
// it, the answer log the page's replay is made of, the match's events and
// summary for the page to tell, and the user's files handed over by the page.
//
// Playing allocates nothing: the frontend's buffers are sized once at start,
// savestates pass through fixed buffers, and start fails when what the core
// announces does not fit them. Only the file paths allocate (the heap is
// fixed: -sINITIAL_MEMORY in CMakeLists.txt).
//
// After every frame it runs it reads the match's events (sim/match_events.h:
// robots hit and knocked down, rounds won and begun) and gathers them until
// the page takes them; it also reads the events between two savestates the
// page hands it (online play's settled frames), and a summary of the match as
// it stands: the page never looks into the match record's bytes.
//
// Every answer the core is given while playing is written to the answer log
// (a BSV movie's format) for the page to gather. A BSV movie is split into
// frames by a dry run through the core, a few frames at a time between the
// page's own (larkspin_web_begin_movie, larkspin_web_check_movie), and then
// watched; RetroArch's .state files are unwrapped by formats::unwrap_state,
// whose rzip chunks the page inflates with the browser's DecompressionStream
// and hands back here.
#include <libretro.h>

#include <emscripten/console.h>
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/savestate.h"
#include "formats/bsv_reader.h"
#include "formats/bsv_writer.h"
#include "formats/limits.h"
#include "formats/savestate_body.h"
#include "formats/state_container.h"
#include "frontend/core_library.h"
#include "frontend/frontend.h"
#include "gfx/art.h"
#include "gfx/views.h"
#include "play/match.h"
#include "sim/match_events.h"
#include "sim/match_state.h"
#include "web/canvas_picture.h"
#include "web/seat_record.h"

namespace {

using frontend::pad_count;
using frontend::PadMask;

constexpr std::size_t max_pixels = 640 * 480;  // the largest picture the page is handed
constexpr std::size_t state_capacity = 16384;  // room for the core's savestate, checked at start

// The page runs at most run_slice frames between takes of the answer log, so
// that the log never fills; if it did, lost says so and the page's replay is
// cut there.
constexpr unsigned run_slice = 64;
constexpr std::size_t log_capacity = 64 * 1024;

// The largest movie watched is 8 MiB; its copy is in the heap only while it
// is checked. At least one answer a frame, a frame per 2 bytes at worst; the
// core asks 20 or more a frame, so 8 MiB is at most 8 MiB / 40 = 209,715
// frames, an hour of play: max_watch_frames holds them (1.6 MiB here). The
// heap (32 MB, CMakeLists.txt) holds the movie, an .state file of
// formats::max_savestate_bytes with its chunks' list and inflated bytes, and
// the frontend's own buffers.
constexpr std::size_t max_watch_bytes = 8u << 20;
constexpr std::size_t max_watch_frames = 209716;

// The events of some frames: `winner` is the winner of the last round won
// among them, else -1.
struct Events {
    larkspin::MatchEvents seen;
    int winner = -1;
};

// A movie being checked for watching: its frames found by a dry run through
// the core from its start, a few at a time between the page's frames. Between
// steps the core holds the match, which plays on; the dry run's own place
// waits in the player's `checked` buffer. The movie's bytes are the page's,
// kept in the heap until the check ends.
struct MovieCheck {
    formats::BsvMovie movie;
    formats::MoviePlay play;
    std::size_t frames = 0;
};

// An .state file's rzip chunk, as the page inflated it.
struct Inflated {
    std::vector<std::uint8_t> bytes;
    bool ok = false;
};

// Everything the web player holds.
struct WebPlayer {
    frontend::Frontend frontend;  // the linked core, and the picture and sound it handed over
    retro_system_av_info announced{};  // what the core said at start

    // Who holds each pad: the page's pads, the bots' seats and memories, the
    // watched movie's frames. `seats` is who plays each seat and the frames
    // run; the bots' memories live in players and join it when saved.
    play::Players players;
    web::SeatRecord seats{web::seat_record_magic, web::seat_record_version, 0, {}, {}};
    web::SeatRecord kept;  // the seat record passes through here both ways

    std::uint32_t canvas_picture[max_pixels];  // the kept picture as a canvas's ImageData holds it
    std::uint8_t state[state_capacity];        // savestates pass through here both ways
    std::uint8_t before[state_capacity];       // the match as the frontend reads it (bots, events)
    std::uint8_t compared[state_capacity];     // the later savestate of two compared
    std::uint8_t held[state_capacity];         // the match during a step of a movie's check, back after it
    std::uint8_t checked[state_capacity];      // the movie's check between its steps

    // The events of the frames run since the page last took them, and the
    // ones the page reads now: the last taken, or those between two savestates.
    Events gathered, read_events;
    larkspin::MatchState summarised{};  // the match as the page's summary last read it

    // The answer log: each answer the core is given, as a movie keeps it,
    // until the page takes them.
    std::uint8_t answer_log[log_capacity];
    std::size_t log_used = 0;
    bool log_lost = false;

    std::string refusal;  // why the last file was refused, for the page to show

    // The watched movie's frames (play::Players::movie points into them).
    play::FramePads watched[max_watch_frames];
    std::size_t watch_frames = 0;  // 0 when no movie is watched
    std::size_t watch_next = 0;    // the next frame to show
    std::optional<MovieCheck> check;

    // An .state file's chunks, as the page inflates them, handed out in order.
    std::vector<formats::RzipChunk> chunks;
    std::vector<Inflated> inflated;
    std::size_t inflated_next = 0;
};
WebPlayer player;

std::size_t state_size() { return player.frontend.core.serialize_size(); }

bool refuse(const std::string& reason) {
    player.refusal = reason;
    return false;
}

void log_line(retro_log_level level, const char* line) {
    if (level >= RETRO_LOG_ERROR) {
        emscripten_console_error(line);
    } else if (level == RETRO_LOG_WARN) {
        emscripten_console_warn(line);
    } else {
        emscripten_console_log(line);
    }
}

// The core's savestate into one of the player's buffers.
bool save_into(std::uint8_t (&buffer)[state_capacity]) {
    return frontend::save_state(player.frontend, std::span<std::uint8_t>(buffer, state_size()));
}
bool load_from(const std::uint8_t* buffer, std::size_t size) {
    return size <= state_capacity && frontend::load_state(player.frontend, {buffer, size});
}

// The match as it stands, read through the core's savestate (all zero
// should the core write none).
larkspin::MatchState current_match() {
    if (!save_into(player.before)) return {};
    return formats::match_in(player.before, state_size());
}

// The match came from a file: its bots start afresh, the frames counted from its own.
void forget_bots(const std::uint8_t* savestate, std::size_t size) {
    for (bots::BotMemory& memory : player.players.memory) memory = {};
    player.seats.frame = static_cast<std::uint32_t>(formats::match_in(savestate, size).frame);
}

void stop_watching() {
    player.watch_frames = player.watch_next = 0;
    player.players.movie = {};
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

// Runs up to `frames` frames (at most run_slice), the picture of the last
// kept when `picture`: the frames of the watched movie while it lasts when
// `watch`, else the seats' (the frame past the movie's end is where the
// chooser gives them their pads). Every answer is logged and every frame's
// events gathered. Returns the frames run.
unsigned run_frames(unsigned frames, bool picture, bool watch) {
    if (frames > run_slice) frames = run_slice;
    frontend::Frontend& f = player.frontend;
    larkspin::MatchState was = current_match();
    unsigned run = 0;
    for (; run < frames && (!watch || player.watch_next < player.watch_frames); ++run) {
        PadMask pads[pad_count];
        play::choose_pads(player.players, watch ? player.watch_next : player.watch_frames, was, pads);
        f.keep_picture = picture && (run + 1 == frames || (watch && player.watch_next + 1 == player.watch_frames));
        frontend::run_frame(f, pads);
        f.keep_picture = false;
        for (const frontend::InputQuery& query : f.input_queries) {
            if (player.log_used + frontend::answer_bytes > log_capacity) {
                player.log_lost = true;
                break;
            }
            frontend::put_answer(player.answer_log + player.log_used, query.answer);
            player.log_used += frontend::answer_bytes;
        }
        ++player.seats.frame;
        if (watch) ++player.watch_next;
        const larkspin::MatchState now = current_match();
        gather(player.gathered, larkspin::match_events(was, now), now);
        was = now;
    }
    return run;
}

// Puts the match at a movie's start: its savestate, or the core's own start
// when it has none (RetroArch plays such a movie on the core as it loaded).
bool load_movie_start(const formats::BsvMovie& movie) {
    if (movie.start_state.empty()) {
        player.frontend.core.reset();
        return true;
    }
    return load_from(movie.start_state.data(), movie.start_state.size());
}

// Runs up to `steps` frames of the check's dry run from where the core
// stands; false (the reason in refusal) when the movie is refused.
bool dry_run(MovieCheck& movie, unsigned steps) {
    std::string error;
    bool too_long = false;
    const bool going = play::split_movie(player.frontend, movie.play, steps,
                                         [&](const PadMask (&pads)[pad_count]) {
                                             if (movie.frames == max_watch_frames) {
                                                 too_long = true;
                                                 return false;
                                             }
                                             std::memcpy(player.watched[movie.frames++].data(), pads, sizeof pads);
                                             return true;
                                         },
                                         error);
    if (too_long) error = "the movie holds more than " + std::to_string(max_watch_frames) + " frames";
    return going || refuse(error);
}

// Hands out the page's inflated chunks, in order, as unwrap_state asks for them.
bool handed_chunk(std::span<const std::uint8_t>, std::size_t limit, std::vector<std::uint8_t>& out,
                  std::string& error) {
    if (player.inflated_next >= player.inflated.size()) {
        error = "the page inflated no such chunk";
        return false;
    }
    const Inflated& chunk = player.inflated[player.inflated_next++];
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

// Starts the core with no content; false if it refused, or if its picture or
// savestate would not fit the player's buffers.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_start() {
    frontend::Frontend& f = player.frontend;
    f.log_sink = log_line;
    f.keep_picture = false;
    frontend::attach(f, frontend::linked_core());
    if (!frontend::start(f)) return false;
    static_assert(larkspin::savestate_size <= state_capacity);
    f.core.get_system_av_info(&player.announced);
    const char* too_large = f.capacity.frame_pixels > max_pixels ? "picture"
                            : state_size() > state_capacity      ? "savestate"
                                                                 : nullptr;
    if (too_large != nullptr) {
        char line[96];
        std::snprintf(line, sizeof line, "larkspin: the core's %s does not fit the web player's buffer", too_large);
        emscripten_console_error(line);
        f.core.unload_game();
        f.core.deinit();
        return false;
    }
    return true;
}

// What the core announced at start: its picture's size, its sample rate in
// Hz and the stereo frames of sound per video frame.
EMSCRIPTEN_KEEPALIVE unsigned larkspin_web_width() { return player.announced.geometry.base_width; }
EMSCRIPTEN_KEEPALIVE unsigned larkspin_web_height() { return player.announced.geometry.base_height; }
EMSCRIPTEN_KEEPALIVE double larkspin_web_sample_rate() { return player.announced.timing.sample_rate; }
EMSCRIPTEN_KEEPALIVE unsigned larkspin_web_audio_frames() {
    return static_cast<unsigned>(player.frontend.capacity.audio_frames);
}

EMSCRIPTEN_KEEPALIVE void larkspin_web_set_pads(unsigned pad1, unsigned pad2, unsigned pad3, unsigned pad4) {
    const unsigned given[pad_count] = {pad1, pad2, pad3, pad4};
    for (int p = 0; p < pad_count; ++p) player.players.held[p] = static_cast<PadMask>(given[p]);
}

// Who plays seat `port` (0-3): a web::Seat. A seat that changes hands
// starts its bot's memory afresh. False for a port or seat out of range.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_set_seat(unsigned port, unsigned seat) {
    if (port >= pad_count || seat >= web::seat_kinds) return false;
    if (player.seats.seat[port] != seat) player.players.memory[port] = {};
    player.seats.seat[port] = static_cast<std::uint8_t>(seat);
    player.players.bot[port] = seat == web::bot;
    return true;
}

EMSCRIPTEN_KEEPALIVE unsigned larkspin_web_seat(unsigned port) {
    return port < pad_count ? player.seats.seat[port] : web::nobody;
}

// What the page names and draws as the core does, which the page checks as
// it loads: the name of each seat kind (null past the last), each player's
// colour (0xRRGGBB, the robot's body) and one field of each player's view
// (0 x, 1 y, 2 width, 3 height, in pixels; -1 past the last).
EMSCRIPTEN_KEEPALIVE const char* larkspin_web_seat_kind_name(unsigned kind) {
    return kind < web::seat_kinds ? web::seat_kind_names[kind] : nullptr;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t larkspin_web_player_colour(unsigned player_index) {
    return player_index < pad_count ? larkspin::art_book.players[player_index].body : 0;
}

EMSCRIPTEN_KEEPALIVE int larkspin_web_view(unsigned player_index, unsigned field) {
    if (player_index >= pad_count || field >= 4) return -1;
    const larkspin::ViewRect view = larkspin::view_rect(static_cast<int>(player_index));
    const int fields[4] = {view.x, view.y, view.width, view.height};
    return fields[field];
}

// Runs `frames` frames: the bots' seats on their own pads, the others on the
// pads set last. The sound of the last frame is kept; its picture too when
// `picture` is true (the frames before it are never shown, so their pictures
// are not copied).
// At most run_slice frames a call (the page takes the answer log between).
EMSCRIPTEN_KEEPALIVE void larkspin_web_run(unsigned frames, bool picture) { run_frames(frames, picture, false); }

EMSCRIPTEN_KEEPALIVE unsigned larkspin_web_run_slice() { return run_slice; }

// A new match: its bots start afresh.
EMSCRIPTEN_KEEPALIVE void larkspin_web_reset() {
    player.frontend.core.reset();
    for (bots::BotMemory& memory : player.players.memory) memory = {};
    player.seats.frame = 0;
    stop_watching();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t* larkspin_web_video() { return player.frontend.video.data(); }

// The kept picture as a canvas takes it (ImageData's bytes R, G, B, A, the
// alpha opaque), converted afresh on each call: the page's one pass over the
// pixels of a frame it shows.
EMSCRIPTEN_KEEPALIVE std::uint32_t* larkspin_web_picture() {
    web::canvas_picture(player.frontend.video.data(), player.canvas_picture, player.frontend.video.size());
    return player.canvas_picture;
}
EMSCRIPTEN_KEEPALIVE std::int16_t* larkspin_web_audio() { return player.frontend.audio.data(); }
EMSCRIPTEN_KEEPALIVE std::uint8_t* larkspin_web_state() { return player.state; }
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_state_size() { return state_size(); }

EMSCRIPTEN_KEEPALIVE web::SeatRecord* larkspin_web_record() { return &player.kept; }
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_record_size() { return sizeof player.kept; }

// The savestate goes to the state buffer, the seat record (the bots'
// memories in it) to the record buffer.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_save() {
    player.kept = player.seats;
    std::memcpy(player.kept.memory, player.players.memory, sizeof player.kept.memory);
    return save_into(player.state);
}

// Loads the first `size` bytes of the state buffer, the core's savestate as
// a file holds it: the bots start with fresh memory, the seats stay as they
// are. False (and the match as it was) when the core refuses them.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_load(std::size_t size) {
    if (!load_from(player.state, size)) return false;
    forget_bots(player.state, size);
    stop_watching();
    return true;
}

// Loads the savestate in the state buffer and the seat record in the record
// buffer together, as the page saved them: seats, bots' memories and frame
// as they were. False (and everything as it was) when either is refused.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_load_with_record(std::size_t size) {
    if (!web::valid(player.kept) || !load_from(player.state, size)) return false;
    player.seats = player.kept;
    std::memcpy(player.players.memory, player.kept.memory, sizeof player.players.memory);
    for (int p = 0; p < pad_count; ++p) player.players.bot[p] = player.seats.seat[p] == web::bot;
    stop_watching();
    return true;
}

// The answer log: the answers given since the page last took them, and
// whether any were lost for want of room. Taking them empties the log.
EMSCRIPTEN_KEEPALIVE std::uint8_t* larkspin_web_answers() { return player.answer_log; }
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_answers_used() { return player.log_used; }
EMSCRIPTEN_KEEPALIVE bool larkspin_web_answers_lost() { return player.log_lost; }
EMSCRIPTEN_KEEPALIVE void larkspin_web_answers_taken() {
    player.log_used = 0;
    player.log_lost = false;
}

// A movie's 16-byte header for a savestate of state_size bytes, by the tools' own writer.
EMSCRIPTEN_KEEPALIVE std::uint8_t* larkspin_web_bsv_header(std::uint32_t size) {
    static std::uint8_t header[formats::bsv_header_size];
    formats::bsv_header(header, size);
    return header;
}

// The events of the frames run (played or watched) since the page last took
// them become the ones read below, and gathering starts afresh.
EMSCRIPTEN_KEEPALIVE void larkspin_web_take_events() {
    player.read_events = player.gathered;
    player.gathered = {};
}

// The events of the step from the savestate in the state buffer to the one
// in the buffer of larkspin_web_compared, both `size` bytes, become the ones
// read below (none when either holds no match record).
EMSCRIPTEN_KEEPALIVE std::uint8_t* larkspin_web_compared() { return player.compared; }
EMSCRIPTEN_KEEPALIVE void larkspin_web_compare(std::size_t size) {
    player.read_events = {};
    if (size > state_capacity || !formats::holds_match(size)) return;
    const larkspin::MatchState now = formats::match_in(player.compared, size);
    gather(player.read_events, larkspin::match_events(formats::match_in(player.state, size), now), now);
}

// The events read: per seat (0-3) hit or knocked down, a round won (and
// its winner, -1 for none), a round begun.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_hit(unsigned port) {
    return port < pad_count && player.read_events.seen.hit[port];
}
EMSCRIPTEN_KEEPALIVE bool larkspin_web_knocked_down(unsigned port) {
    return port < pad_count && player.read_events.seen.knocked_down[port];
}
EMSCRIPTEN_KEEPALIVE bool larkspin_web_round_won() { return player.read_events.seen.round_won; }
EMSCRIPTEN_KEEPALIVE int larkspin_web_round_winner() { return player.read_events.winner; }
EMSCRIPTEN_KEEPALIVE bool larkspin_web_round_begins() { return player.read_events.seen.round_begins; }

// The match as it stands is read for the summary below.
EMSCRIPTEN_KEEPALIVE void larkspin_web_summarise() { player.summarised = current_match(); }
EMSCRIPTEN_KEEPALIVE unsigned larkspin_web_round() { return player.summarised.round; }
EMSCRIPTEN_KEEPALIVE bool larkspin_web_round_over() { return player.summarised.round_over != 0; }
EMSCRIPTEN_KEEPALIVE int larkspin_web_winner() { return player.summarised.winner; }
EMSCRIPTEN_KEEPALIVE int larkspin_web_hearts(unsigned port) {
    return port < pad_count ? player.summarised.robots[port].hearts : 0;
}
EMSCRIPTEN_KEEPALIVE int larkspin_web_gems(unsigned port) {
    return port < pad_count ? player.summarised.robots[port].gems : 0;
}

// Why the last movie or file was refused (text, zero-ended).
EMSCRIPTEN_KEEPALIVE const char* larkspin_web_refusal() { return player.refusal.c_str(); }

EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_max_movie_bytes() { return max_watch_bytes; }
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_max_file_bytes() { return formats::max_savestate_bytes; }

// Begins checking a BSV movie of `size` bytes at `file` (the page's, in the
// heap until the check ends) for watching; larkspin_web_check_movie then
// finds its frames. False (the reason in larkspin_web_refusal) when it is
// refused outright; the match is as it was either way.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_begin_movie(const std::uint8_t* file, std::size_t size) {
    player.check.reset();
    if (size > max_watch_bytes) {
        return refuse("the movie holds more than " + std::to_string(max_watch_bytes) + " bytes");
    }
    formats::BsvMovie movie;
    std::string error;
    if (!formats::read_bsv({file, size}, movie, error)) return refuse(error);
    if (!save_into(player.held)) return refuse("the core wrote no savestate of the match");
    const bool started = load_movie_start(movie) && save_into(player.checked);
    load_from(player.held, state_size());
    if (!started) return refuse("the core refuses the movie's savestate");
    player.check.emplace(MovieCheck{movie, formats::MoviePlay{movie}});
    return true;
}

// Runs up to `steps` frames of the dry run of the movie being checked: 1
// when it has run them and more are left; the number of frames plus 1 when
// the movie is whole, the match then at its start, watched (the answer log
// empty; seats and bots untouched); 0 when it is refused (the reason in
// larkspin_web_refusal), the match as it was, and the check over.
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_check_movie(unsigned steps) {
    std::optional<MovieCheck>& check = player.check;
    if (!check || !save_into(player.held)) {
        refuse(check ? "the core wrote no savestate of the match" : "no movie is being checked");
        check.reset();
        return 0;
    }
    load_from(player.checked, state_size());
    const bool whole = dry_run(*check, steps) && (!check->play.done() || check->frames > 0 ||
                                                  refuse("the movie holds no frame"));
    if (whole && !check->play.done()) {
        save_into(player.checked);
        load_from(player.held, state_size());
        return 1;
    }
    const std::size_t frames = check->frames;
    const bool started = whole && load_movie_start(check->movie);
    check.reset();
    if (!started) {
        load_from(player.held, state_size());
        return 0;
    }
    player.watch_frames = frames;
    player.watch_next = 0;
    player.players.movie = {player.watched, frames};
    player.seats.frame = static_cast<std::uint32_t>(current_match().frame);
    player.log_used = 0;
    player.log_lost = false;
    return frames + 1;
}

// How far the check has gone: the movie's answer bytes played, and all of them.
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_checked_bytes() {
    return player.check ? player.check->play.answers_played() : 0;
}
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_movie_bytes() {
    return player.check ? player.check->play.answer_bytes() : 0;
}

// Gives up checking the movie (the match as it is plays on).
EMSCRIPTEN_KEEPALIVE void larkspin_web_end_check() { player.check.reset(); }

// Plays on up to `frames` frames of the movie being watched, on its pads
// (the seats' players are not asked); the picture of the last kept when
// `picture`. The frames run.
EMSCRIPTEN_KEEPALIVE unsigned larkspin_web_watch(unsigned frames, bool picture) {
    return run_frames(frames, picture, true);
}

EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_watch_frames() { return player.watch_frames; }
EMSCRIPTEN_KEEPALIVE std::size_t larkspin_web_watch_next() { return player.watch_next; }

// Watching ends and the seats play on from here, the bots with fresh memory.
EMSCRIPTEN_KEEPALIVE void larkspin_web_stop_watching() {
    stop_watching();
    if (save_into(player.before)) forget_bots(player.before, state_size());
}

// Lists the rzip chunks of the .state file of `size` bytes at `file`: their
// count, -1 (the reason in larkspin_web_refusal) when the stream is damaged,
// 0 for a file that is no rzip stream. larkspin_web_chunk gives each.
EMSCRIPTEN_KEEPALIVE int larkspin_web_state_chunks(const std::uint8_t* file, std::size_t size) {
    player.chunks.clear();
    player.inflated.clear();
    const std::span<const std::uint8_t> bytes{file, size};
    if (!formats::is_rzip(bytes)) return 0;
    std::string error;
    if (!formats::rzip_chunks(bytes, formats::max_savestate_bytes, player.chunks, error)) {
        refuse(error);
        return -1;
    }
    player.inflated.resize(player.chunks.size());
    return static_cast<int>(player.chunks.size());
}

// Chunk i's offset, length and size (what it must inflate to), three words at the pointer.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* larkspin_web_chunk(std::size_t i) {
    static std::uint32_t words[3];
    const bool known = i < player.chunks.size();
    words[0] = known ? static_cast<std::uint32_t>(player.chunks[i].offset) : 0;
    words[1] = known ? static_cast<std::uint32_t>(player.chunks[i].length) : 0;
    words[2] = known ? static_cast<std::uint32_t>(player.chunks[i].size) : 0;
    return words;
}

// Room for chunk i inflated, `size` bytes (at most one past the chunk's
// size, the sign of a chunk that gives too much), for the page to fill; null
// for a chunk or size out of range. A chunk given no room did not inflate.
EMSCRIPTEN_KEEPALIVE std::uint8_t* larkspin_web_inflated(std::size_t i, std::size_t size) {
    if (i >= player.inflated.size() || size > player.chunks[i].size + 1) return nullptr;
    player.inflated[i].bytes.assign(size, 0);
    player.inflated[i].ok = true;
    return player.inflated[i].bytes.data();
}

// Loads the file of `size` bytes at `file`: the core's savestate, or a
// RetroArch .state file around it (its rzip chunks inflated by the page
// beforehand). The bots start with fresh memory; seats stay. False (and the
// match as it was, the reason in larkspin_web_refusal) when it is refused.
EMSCRIPTEN_KEEPALIVE bool larkspin_web_load_file(const std::uint8_t* file, std::size_t size) {
    std::vector<std::uint8_t> core_state;
    std::string error;
    player.inflated_next = 0;
    const bool unwrapped =
        formats::unwrap_state({file, size}, formats::max_savestate_bytes, core_state, error, handed_chunk);
    player.chunks.clear();
    player.inflated.clear();
    if (!unwrapped) return refuse(error);
    if (!load_from(core_state.data(), core_state.size())) return refuse("it is not a savestate of this larkspin");
    forget_bots(core_state.data(), core_state.size());
    stop_watching();
    return true;
}

}  // extern "C"
