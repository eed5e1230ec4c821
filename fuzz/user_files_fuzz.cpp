// Files a user hands larkspin-host: input scripts, savestate files (the
// core's own or RetroArch's .state files, RASTATE and rzip, around it) and
// BSV movies. The
// bytes go into a file and through the host's own readers; a bad file must be
// refused with a reason (the line, for a script), a good one must play, and
// nothing may crash, read out of bounds or run away.
//
// Input: byte 0 says which kind of file (by its remainder modulo 3: 0 an input
// script, 1 a savestate, 2 a movie), the rest is the file. Scripts play 30
// frames; savestates play 30 frames with bots on every pad, which steer by
// whatever match loaded; movies are split into frames through the core and
// play them, then bots play 30 frames more.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "play/match.h"
#include "formats/input_script.h"
#include "host/user_files.h"

namespace {

const std::string& file_path() {
    static const std::string path = "/tmp/larkspin-user-file-fuzz-" + std::to_string(getpid());
    return path;
}

void write_file(const std::uint8_t* data, size_t size) {
    std::FILE* out = std::fopen(file_path().c_str(), "wb");
    if (out == nullptr || (size > 0 && std::fwrite(data, 1, size, out) != size) || std::fclose(out) != 0) {
        std::abort();  // the machine, not the input: stop fuzzing
    }
}

// A refusal must say why: the file's name and, for a script, the line.
void check_reason(const std::string& error, bool script) {
    const std::string named = file_path() + ": line ";
    if (error.empty() || (script && error.compare(0, named.size(), named) != 0)) {
        std::fprintf(stderr, "refused without a reason: '%s'\n", error.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 1) return 0;
    enum Kind { script_file, savestate_file, movie_file };
    const int kind = data[0] % 3;
    write_file(data + 1, size - 1);

    frontend::Frontend& f = fuzz::started_frontend();
    f.core.reset();
    std::string error;
    formats::InputScript script;
    play::Players players;
    std::vector<play::FramePads> movie_pads;
    long frames = 30;
    if (kind == script_file) {
        if (!host::read_script_file(file_path(), script, error)) {
            check_reason(error, true);
            return 0;
        }
        players.script = &script;
    } else if (kind == movie_file) {
        std::string bytes;
        formats::BsvMovie movie;
        if (!host::read_movie_file(file_path(), bytes, movie, error) ||
            !play::movie_frames(f, movie, movie_pads, error)) {
            check_reason(error, false);
            return 0;
        }
        players = play::all_bots();
        players.movie = movie_pads;
        frames += static_cast<long>(movie_pads.size());
    } else {
        std::vector<std::uint8_t> state;
        if (!host::read_savestate_file(file_path(), state, error)) {
            check_reason(error, false);
            return 0;
        }
        frontend::load_state(f, state);  // a refused one leaves the fresh match
        players = play::all_bots();
    }
    play::play_match(f, players, frames, [](const play::PlayedFrame&) { return true; });
    return 0;
}
