// larkspin-host: runs the larkspin core without a display. It loads the core
// with dlopen, feeds the four pads from an input script and/or built-in bots,
// plays N frames and reports what it saw.
//
// Exit codes: 0 done, 1 the core or an output failed, 2 a mistake in the
// command line or in a file given to it (nothing is written then).
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/savestate.h"
#include "frontend/fingerprint.h"
#include "frontend/frontend.h"
#include "play/match.h"
#include "formats/bsv_writer.h"
#include "formats/input_script.h"
#include "host/match_events.h"
#include "host/options.h"
#include "host/png_writer.h"
#include "formats/savestate_body.h"
#include "host/user_files.h"
#include "host/wav_writer.h"
#include "sim/match_state.h"

namespace {

namespace fs = std::filesystem;

constexpr int exit_failed = 1;
constexpr int exit_bad_input = 2;

// The result is false on every call, so a failing function can report and give up in one
// statement.
bool complain(const std::string& message) {
    std::fprintf(stderr, "larkspin-host: %s\n", message.c_str());
    return false;
}

// The core built with this host: beside it, or one folder up.
std::string default_core_path() {
    // For a program in /opt/game/bin this tries /opt/game/bin, then /opt/game. If the /proc link
    // can't be read, the bare file name is returned, which dlopen looks up in its library search
    // path. If neither folder holds the core, the path beside the program is returned and opening
    // it is left to fail.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "larkspin_libretro.so";
    for (const fs::path& dir : {self.parent_path(), self.parent_path().parent_path()}) {
        if (fs::exists(dir / "larkspin_libretro.so", ec)) return (dir / "larkspin_libretro.so").string();
    }
    return (self.parent_path() / "larkspin_libretro.so").string();
}

bool write_file(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Buffered bytes may reach the file only at close, so the stream is tested after it; a failed
    // open shows up in the same test.
    out.close();
    return out ? true : complain("cannot write " + path);
}

bool write_picture(const frontend::Frontend& frontend, const std::string& path) {
    std::string error;
    return host::write_png(path, frontend.video.data(), frontend.video_width, frontend.video_height, error) ||
           complain(error);
}

// Writes the frame just played wherever the options ask for it.
bool write_pictures(const host::Options& options, const frontend::Frontend& frontend, long frame) {
    // The single picture and the series are independent: a frame that matches both is written
    // twice, to two paths.
    if (!options.png_path.empty() && frame == options.png_frame && !write_picture(frontend, options.png_path)) {
        return false;
    }
    // With --png-every 10, a run of 25 frames writes frames 10 and 20. The option table refuses
    // values below 1, which keeps this remainder from dividing by zero.
    if (options.png_series_dir.empty() || frame % options.png_every != 0) return true;
    // The longest name, with a 19-digit frame number, takes 29 characters and the terminator.
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06ld.png", frame);
    return write_picture(frontend, (fs::path(options.png_series_dir) / name).string());
}

// The savestate's layout (core/savestate.h) for tests in other languages:
// sizes and byte offsets, the magic as its four bytes.
void print_layout() {
    // A variable is needed because its address is passed to printf. The four bytes have no
    // terminator, so the format's precision of 4 is what stops the read.
    const std::uint32_t magic = larkspin::savestate_magic;
    // The match body follows the header, so the offsets of its fields have the header size added,
    // while robot_x, robot_y and robot_gems count from the start of one robot. The gems of the
    // third robot are therefore at robots_offset + 2 * robot_size + robot_gems.
    std::printf("{\"savestate_size\": %zu, \"header_size\": %zu, \"magic\": \"%.4s\", \"magic_offset\": %zu,\n"
                " \"version\": %u, \"version_offset\": %zu, \"body_size\": %zu, \"body_size_offset\": %zu,\n"
                " \"frame_offset\": %zu, \"round_over_offset\": %zu, \"winner_offset\": %zu,\n"
                " \"robots_offset\": %zu, \"robot_size\": %zu, \"robot_x\": %zu, \"robot_y\": %zu, \"robot_gems\": %zu}\n",
                larkspin::savestate_size, larkspin::savestate_header_size, reinterpret_cast<const char*>(&magic),
                offsetof(larkspin::SavestateHeader, magic), larkspin::savestate_version,
                offsetof(larkspin::SavestateHeader, version), sizeof(larkspin::MatchState),
                offsetof(larkspin::SavestateHeader, body_size),
                larkspin::savestate_header_size + offsetof(larkspin::MatchState, frame),
                larkspin::savestate_header_size + offsetof(larkspin::MatchState, round_over),
                larkspin::savestate_header_size + offsetof(larkspin::MatchState, winner),
                larkspin::savestate_header_size + offsetof(larkspin::MatchState, robots), sizeof(larkspin::Robot),
                offsetof(larkspin::Robot, x), offsetof(larkspin::Robot, y), offsetof(larkspin::Robot, gems));
}

void print_summary(const larkspin::MatchState& m) {
    std::printf("after %u frames: round %u, %s\n", m.frame, m.round,
                m.round_over ? "round over" : "round in play");
    for (int p = 0; p < larkspin::player_count; ++p) {
        // Positions are held in sub-pixels; the integer division below drops the fraction of a
        // pixel.
        const larkspin::Robot& r = m.robots[p];
        std::printf("  P%d at (%d, %d) px, %d gems, %d hearts%s\n", p + 1, r.x / larkspin::sub_pixels_per_pixel,
                    r.y / larkspin::sub_pixels_per_pixel, r.gems, r.hearts,
                    larkspin::robot_knocked_down(r) ? ", down" : "");
    }
    int gems = 0;
    // The array also holds unused slots, so the active flags are added up instead of taking its
    // length.
    for (const larkspin::Gem& g : m.gems) gems += g.active;
    int shots = 0;
    for (const larkspin::Shot& s : m.shots) shots += s.active;
    std::printf("  %d gems on the meadow, %d shots in flight\n", gems, shots);
}

bool save_state_file(frontend::Frontend& frontend, const std::string& path) {
    const std::vector<std::uint8_t> saved = frontend::save_state(frontend);
    // An empty result means failure, and stopping here keeps an empty file from being written.
    if (saved.empty()) return complain("the core wrote no savestate");
    return write_file(path, saved.data(), saved.size());
}

// The outputs a run writes as it goes.
struct Outputs {
    // A member that was not opened marks an output nobody asked for: append_outputs looks at the
    // members, not at the options, to decide what to write.
    host::WavWriter wav;
    formats::BsvWriter bsv;
    std::ofstream video;
};

// Opens what the options name and stops at the first failure, leaving earlier outputs open for
// close_outputs to close.
bool open_outputs(const host::Options& options, frontend::Frontend& frontend, Outputs& out) {
    std::string error;
    if (!options.wav_path.empty() && !host::open_wav(out.wav, options.wav_path, error)) return complain(error);
    // The movie header takes the core's state as it is at this call, so the outputs must be opened
    // after a savestate is loaded and before the first recorded frame.
    if (!options.bsv_path.empty() && !formats::open_bsv(out.bsv, options.bsv_path, frontend::save_state(frontend), error)) {
        return complain(error);
    }
    if (!options.dump_video_path.empty()) {
        out.video.open(options.dump_video_path, std::ios::binary);
        if (!out.video) return complain("cannot write " + options.dump_video_path);
    }
    if (!options.png_series_dir.empty()) {
        std::error_code ec;
        fs::create_directories(options.png_series_dir, ec);
        if (ec) return complain("cannot make " + options.png_series_dir + ": " + ec.message());
    }
    return true;
}

bool append_outputs(const host::Options& options, const frontend::Frontend& frontend, Outputs& out) {
    std::string error;
    if (out.bsv.file != nullptr && !formats::append_bsv(out.bsv, frontend.input_queries, error)) return complain(error);
    // append_wav counts in stereo frames, while audio holds single samples: 1600 samples are 800
    // frames.
    if (out.wav.file != nullptr &&
        !host::append_wav(out.wav, frontend.audio.data(), frontend.audio.size() / host::wav_channels, error)) {
        return complain(error);
    }
    if (out.video.is_open()) {
        // Raw pixels with no header between frames: at 480x320, each frame adds 614400 bytes.
        out.video.write(reinterpret_cast<const char*>(frontend.video.data()),
                        static_cast<std::streamsize>(frontend.video.size() * sizeof(std::uint32_t)));
        if (!out.video) return complain("cannot write " + options.dump_video_path);
    }
    return true;
}

// Closes every output, each one whatever happened to the others.
bool close_outputs(const host::Options& options, Outputs& out) {
    // ok only ever goes from true to false here, so a later success can't hide an earlier failure.
    bool ok = true;
    std::string error;
    // Both close calls are made without asking whether the writer was opened, so they have to
    // accept one that wasn't.
    if (!host::close_wav(out.wav, error)) ok = complain(error);
    if (!formats::close_bsv(out.bsv, error)) ok = complain(error);
    if (out.video.is_open()) {
        out.video.close();
        if (!out.video) ok = complain("cannot write " + options.dump_video_path);
    }
    return ok;
}

// Returns the process exit code. The options are taken by value because the frame count may be
// filled in from the movie further down.
int run(host::Options options) {
    // The user's files first: a bad one stops the run before anything is written.
    std::string error;
    std::string movie_file;
    formats::BsvMovie movie;
    if (!options.replay_path.empty() && !host::read_movie_file(options.replay_path, movie_file, movie, error)) {
        complain(error);
        return exit_bad_input;
    }
    formats::InputScript script;
    if (!options.script_path.empty() && !host::read_script_file(options.script_path, script, error)) {
        complain(error);
        return exit_bad_input;
    }
    // This path ends before a core is loaded, so it needs only the script and the frame count.
    if (options.print_pads) {
        formats::write_pads(std::cout, script, static_cast<std::uint64_t>(options.frames));
        // Flushing first lets the test below see a write error, such as a full disk, that
        // buffering would hide.
        std::cout.flush();
        return std::cout ? 0 : exit_failed;
    }
    std::vector<std::uint8_t> start_state;
    if (!options.load_state_path.empty() && !host::read_savestate_file(options.load_state_path, start_state, error)) {
        complain(error);
        return exit_bad_input;
    }

    frontend::CoreLibrary core;
    const std::string core_path = options.core_path.empty() ? default_core_path() : options.core_path;
    if (!frontend::open_core(core_path, core, error)) {
        complain(error);
        return exit_failed;
    }
    frontend::Frontend frontend;
    frontend::attach(frontend, core);
    // Its destructor detaches the core on every return below. It is declared after frontend and
    // core, so it is destroyed before them and its reference stays valid.
    struct Detach {
        frontend::Frontend& f;
        ~Detach() { frontend::detach(f); }
    } detach{frontend};
    if (!frontend::start(frontend)) {
        complain("the core refused to start");
        return exit_failed;
    }
    // The state goes in after start, since a core can only restore a state once its game is
    // loaded.
    if (!options.load_state_path.empty() && !frontend::load_state(frontend, start_state)) {
        complain("the core refused the savestate in " + options.load_state_path);
        return exit_bad_input;
    }
    // A movie plays through once before anything is written: it must be whole.
    std::vector<play::FramePads> movie_pads;
    if (!options.replay_path.empty()) {
        if (!play::movie_frames(frontend, movie, movie_pads, error)) {
            complain(options.replay_path + ": " + error);
            return exit_bad_input;
        }
        // A negative count means that --frames was not given, so the movie's length is used: a
        // movie of 600 frames plays 600.
        if (options.frames < 0) options.frames = static_cast<long>(movie_pads.size());
        // The option parser couldn't check frame numbers against an unknown length, so it is done
        // now. With that movie, --png-frame 700 ends the run here, before an output is opened.
        if (!host::frames_fit(options)) return exit_bad_input;
    }

    // Without --save-frame the state is saved after the last frame: 300 for a run of 300.
    const long save_frame = options.save_frame >= 0 ? options.save_frame : options.frames;
    const bool saves = !options.save_state_path.empty();
    Outputs out;
    bool ok = open_outputs(options, frontend, out);
    // Frame 0 is the state before anything is played, so it is written here and not in the
    // callback, which handles played frames. A run of 0 frames also lands here.
    if (ok && saves && save_frame == 0) ok = save_state_file(frontend, options.save_state_path);

    play::Players players;
    players.movie = movie_pads;
    // Only a pointer is kept, so script has to outlive the match. Without --script it points to an
    // empty script.
    players.script = &script;
    for (int p = 0; p < frontend::pad_count; ++p) players.bot[p] = options.bot[p];
    formats::ScriptRecorder recorder;
    frontend::StreamFingerprints running;
    // Read before play begins, so that the summary and --dump-state have a match to show when no
    // frame is played.
    larkspin::MatchState last = formats::match_in(frontend::save_state(frontend));
    if (ok) {
        // The callback runs for a played frame, after the core has produced its picture, sound and
        // state. It captures by reference, so ok, running and last carry its results out to the
        // code below.
        const long played = play::play_match(frontend, players, options.frames, [&](const play::PlayedFrame& f) {
            if (!options.record_path.empty()) formats::record(recorder, f.pads);
            // The outputs are chained: if a picture fails, the sound, movie and video of that
            // frame are skipped, and so is its savestate.
            ok = write_pictures(options, frontend, f.number) && append_outputs(options, frontend, out);
            if (ok && saves && f.number == save_frame) {
                ok = save_state_file(frontend, options.save_state_path);
            }
            if (options.events) {
                for (const std::string& line : host::event_lines(f.before, f.after)) std::puts(line.c_str());
            }
            if (options.hash_every_frame) {
                const frontend::StreamFingerprints now = frontend::frame_fingerprints(frontend, *f.state);
                // now covers this frame alone; folding it into running builds the one value for
                // the whole run that is printed at the end.
                frontend::fold(running, now);
                std::puts(frontend::fingerprint_line("frame " + std::to_string(f.number), now).c_str());
            }
            last = f.after;
            return ok;
        });
        if (played < 0) ok = complain("the core's savestate holds no larkspin match");
    }
    // Runs even after a failure, so open files are finished. An error that shows only on closing
    // also fails the run.
    if (!close_outputs(options, out)) ok = false;
    if (!ok) return exit_failed;

    if (options.hash_every_frame) std::puts(frontend::fingerprint_line("running", running).c_str());
    print_summary(last);
    // The recorder gathers the pads in memory and the script is written once at the end, so a run
    // that failed above leaves no new script.
    if (!options.record_path.empty()) {
        std::ofstream record(options.record_path);
        formats::write_script(record, recorder.script);
        record.close();
        if (!record) {
            complain("cannot write " + options.record_path);
            return exit_failed;
        }
    }
    // Writes the bare match record as it lies in memory, without the header that a savestate has.
    if (!options.dump_state_path.empty() && !write_file(options.dump_state_path, &last, sizeof last)) return exit_failed;
    if (!options.dump_frame_path.empty() &&
        !write_file(options.dump_frame_path, frontend.video.data(), frontend.video.size() * sizeof(std::uint32_t))) {
        return exit_failed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    host::Options options;
    // parse_options has already printed its message or the help text, so only the exit code is
    // left to choose.
    if (!host::parse_options(argc, argv, options)) return exit_bad_input;
    if (options.help) return 0;
    if (options.print_layout) {
        print_layout();
        return 0;
    }
    return run(options);
}
