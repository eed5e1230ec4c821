// larkspin-host: runs the larkspin core without a display. It loads the core
// with dlopen, feeds the four pads from an input script and/or built-in bots,
// plays N frames and reports what it saw.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/bot.h"
#include "host/bsv_writer.h"
#include "host/frontend.h"
#include "host/hash.h"
#include "host/input_script.h"
#include "host/png_writer.h"
#include "host/wav_writer.h"
#include "sim/match_state.h"

namespace {

struct Options {
    std::string core_path = host::default_core_path();
    long frames = 300;
    std::string script_path;      // input script to replay
    bool bot[host::pad_count] = {};  // pads played by built-in bots
    std::string record_path;      // write the inputs fed as a script
    bool hash_every_frame = false;
    bool events = false;          // print wins, knock-downs and new rounds
    std::string dump_state_path;  // raw match record after the last frame
    std::string wav_path;         // the sound of the whole run, 48 kHz 16-bit stereo
    std::string load_state_path;  // savestate to load before the first frame
    std::string save_state_path;  // savestate to write after frame save_frame
    long save_frame = -1;         // -1: after the last frame
    std::string bsv_path;         // the run as a BSV1 movie for RetroArch
    std::string dump_frame_path;  // raw pixels of the last frame
    std::string dump_video_path;  // raw pixels of every frame, one after another
    std::string png_path;         // the frame numbered png_frame as a PNG file
    long png_frame = 1;           // 1 is the first frame after load
    std::string png_series_dir;   // every png_every-th frame as DIR/frame-NNNNNN.png
    long png_every = 1;
};

void usage(std::FILE* out) {
    std::fputs(
        "usage: larkspin-host [options]\n"
        "  --core PATH         the core to load (default: the one built with this host)\n"
        "  --frames N          frames to run (default 300)\n"
        "  --script FILE       replay the pads of an input script (see README)\n"
        "  --bots LIST         built-in bots play these pads: 'all' or e.g. '1,3'\n"
        "                      (a bot's pad overrides the script's)\n"
        "  --record FILE       write the inputs fed, bots included, as an input script\n"
        "  --events            print wins, knock-downs and new rounds as they happen\n"
        "  --hash              print a hash of each frame's video, audio and state\n"
        "  --dump-state FILE   write the raw match record after the last frame\n"
        "  --wav FILE          write the sound of the run as a 48 kHz 16-bit stereo WAV\n"
        "  --load-state FILE   load a savestate before the first frame\n"
        "  --save-state FILE   write a savestate after the last frame (or --save-frame)\n"
        "  --save-frame N      with --save-state: write it after frame N instead\n"
        "  --png FILE          write one frame as a PNG picture (see --png-frame)\n"
        "  --png-frame N       the frame --png writes, 1 = first after load (default 1)\n"
        "  --png-series DIR    write frames as DIR/frame-000001.png, ... (see --png-every)\n"
        "  --png-every K       with --png-series: every K-th frame (default 1)\n"
        "  --bsv FILE          write the run as a BSV1 movie that RetroArch replays with -P\n"
        "                      (the start state goes in its header)\n"
        "  --dump-frame FILE   write the last frame: 480x320 XRGB8888 words, little endian\n"
        "  --dump-video FILE   the same for every frame, one after another\n"
        "  --help              this text\n",
        out);
}

bool parse_bots(const std::string& list, bool (&bot)[host::pad_count]) {
    if (list == "all") {
        for (bool& b : bot) b = true;
        return true;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if (c >= '1' && c <= '4') {
            bot[c - '1'] = true;
        } else if (c != ',') {
            return false;
        }
    }
    return !list.empty();
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* v = nullptr;
        auto value = [&]() {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "larkspin-host: %s needs a value\n", arg.c_str());
                return false;
            }
            v = argv[++i];
            return true;
        };
        if (arg == "--core") {
            if (!value()) return false;
            options.core_path = v;
        } else if (arg == "--frames") {
            if (!value()) return false;
            char* end = nullptr;
            options.frames = std::strtol(v, &end, 10);
            if (*end != '\0' || options.frames < 0) {
                std::fprintf(stderr, "larkspin-host: --frames takes a count, not '%s'\n", v);
                return false;
            }
        } else if (arg == "--script") {
            if (!value()) return false;
            options.script_path = v;
        } else if (arg == "--bots") {
            if (!value()) return false;
            if (!parse_bots(v, options.bot)) {
                std::fprintf(stderr, "larkspin-host: --bots takes 'all' or pads 1-4 such as '1,3', not '%s'\n", v);
                return false;
            }
        } else if (arg == "--record") {
            if (!value()) return false;
            options.record_path = v;
        } else if (arg == "--events") {
            options.events = true;
        } else if (arg == "--hash") {
            options.hash_every_frame = true;
        } else if (arg == "--dump-state") {
            if (!value()) return false;
            options.dump_state_path = v;
        } else if (arg == "--wav") {
            if (!value()) return false;
            options.wav_path = v;
        } else if (arg == "--load-state") {
            if (!value()) return false;
            options.load_state_path = v;
        } else if (arg == "--save-state") {
            if (!value()) return false;
            options.save_state_path = v;
        } else if (arg == "--save-frame") {
            if (!value()) return false;
            char* end = nullptr;
            options.save_frame = std::strtol(v, &end, 10);
            if (*end != '\0' || options.save_frame < 0) {
                std::fprintf(stderr, "larkspin-host: --save-frame takes a frame number, not '%s'\n", v);
                return false;
            }
        } else if (arg == "--png" || arg == "--png-series") {
            if (!value()) return false;
            (arg == "--png" ? options.png_path : options.png_series_dir) = v;
        } else if (arg == "--png-frame" || arg == "--png-every") {
            if (!value()) return false;
            char* end = nullptr;
            const long n = std::strtol(v, &end, 10);
            if (*end != '\0' || n < 1) {
                std::fprintf(stderr, "larkspin-host: %s takes a number from 1, not '%s'\n", arg.c_str(), v);
                return false;
            }
            (arg == "--png-frame" ? options.png_frame : options.png_every) = n;
        } else if (arg == "--bsv") {
            if (!value()) return false;
            options.bsv_path = v;
        } else if (arg == "--dump-frame") {
            if (!value()) return false;
            options.dump_frame_path = v;
        } else if (arg == "--dump-video") {
            if (!value()) return false;
            options.dump_video_path = v;
        } else if (arg == "--help") {
            usage(stdout);
            std::exit(0);
        } else {
            std::fprintf(stderr, "larkspin-host: unknown option '%s'\n", arg.c_str());
            usage(stderr);
            return false;
        }
    }
    if (!options.png_path.empty() && options.png_frame > options.frames) {
        std::fprintf(stderr, "larkspin-host: --png-frame %ld is past the last frame (--frames %ld)\n",
                     options.png_frame, options.frames);
        return false;
    }
    return true;
}

bool write_picture(const host::Frontend& frontend, const std::string& path) {
    std::string error;
    if (host::write_png(path, frontend.video.data(), frontend.video_width, frontend.video_height, error)) return true;
    std::fprintf(stderr, "larkspin-host: %s\n", error.c_str());
    return false;
}

// Writes the frame just run (numbered from 1) wherever the options ask for it.
bool write_pictures(const Options& options, const host::Frontend& frontend, long frame) {
    if (!options.png_path.empty() && frame == options.png_frame && !write_picture(frontend, options.png_path)) {
        return false;
    }
    if (options.png_series_dir.empty() || frame % options.png_every != 0) return true;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06ld.png", frame);
    return write_picture(frontend, (std::filesystem::path(options.png_series_dir) / name).string());
}

larkspin::MatchState match_of(const std::vector<std::uint8_t>& savestate) {
    larkspin::MatchState match{};
    if (savestate.size() >= 12 + sizeof match) std::memcpy(&match, savestate.data() + 12, sizeof match);
    return match;
}

void print_events(const larkspin::MatchState& before, const larkspin::MatchState& now) {
    if (now.round != before.round) std::printf("frame %u: round %u begins\n", now.frame, now.round);
    if (now.round_over && !before.round_over) {
        std::printf("frame %u: P%d wins round %u with %d gems\n", now.frame, now.winner + 1, now.round,
                    now.robots[now.winner].gems);
    }
    for (int p = 0; p < larkspin::player_count; ++p) {
        const larkspin::Robot& a = before.robots[p];
        const larkspin::Robot& b = now.robots[p];
        if (b.down_timer > 0 && a.down_timer == 0) {
            std::printf("frame %u: P%d knocked down, drops %d of %d gems\n", now.frame, p + 1, a.gems - b.gems,
                        a.gems);
        }
    }
}

void print_summary(const larkspin::MatchState& m) {
    std::printf("after %u frames: round %u, %s\n", m.frame, m.round,
                m.round_over ? "round over" : "round in play");
    for (int p = 0; p < larkspin::player_count; ++p) {
        const larkspin::Robot& r = m.robots[p];
        std::printf("  P%d at (%d, %d) px, %d gems, %d hearts%s\n", p + 1, r.x / 16, r.y / 16, r.gems, r.hearts,
                    r.down_timer > 0 ? ", down" : "");
    }
    int gems = 0;
    for (const larkspin::Gem& g : m.gems) gems += g.active;
    int shots = 0;
    for (const larkspin::Shot& s : m.shots) shots += s.active;
    std::printf("  %d gems on the meadow, %d shots in flight\n", gems, shots);
}

unsigned long long hash_of(const void* data, size_t size) {
    return static_cast<unsigned long long>(host::fingerprint(data, size));
}

bool write_file(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::fprintf(stderr, "larkspin-host: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

// Replaces the fresh match with the savestate in the file.
bool load_state_file(host::Frontend& frontend, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "larkspin-host: cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<std::uint8_t> state((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!host::load_state(frontend, state)) {
        std::fprintf(stderr, "larkspin-host: the core refused the savestate in %s\n", path.c_str());
        return false;
    }
    return true;
}

bool write_frame(std::ofstream& out, const host::Frontend& frontend) {
    out.write(reinterpret_cast<const char*>(frontend.video.data()),
              static_cast<std::streamsize>(frontend.video.size() * sizeof(std::uint32_t)));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) return 2;

    host::InputScript script;
    if (!options.script_path.empty()) {
        std::ifstream in(options.script_path);
        std::string error;
        if (!in) {
            std::fprintf(stderr, "larkspin-host: cannot read %s\n", options.script_path.c_str());
            return 1;
        }
        if (!host::parse_script(in, script, error)) {
            std::fprintf(stderr, "larkspin-host: %s: %s\n", options.script_path.c_str(), error.c_str());
            return 1;
        }
    }

    host::Frontend frontend;
    std::string error;
    if (!host::attach(frontend, options.core_path, error)) {
        std::fprintf(stderr, "larkspin-host: %s\n", error.c_str());
        return 1;
    }
    if (!host::start(frontend)) {
        std::fprintf(stderr, "larkspin-host: the core refused to start\n");
        return 1;
    }

    if (!options.load_state_path.empty() && !load_state_file(frontend, options.load_state_path)) return 1;
    const long save_frame = options.save_frame >= 0 ? options.save_frame : options.frames;

    host::WavWriter wav;
    if (!options.wav_path.empty() && !host::open_wav(wav, options.wav_path, error)) {
        std::fprintf(stderr, "larkspin-host: %s\n", error.c_str());
        return 1;
    }

    host::BsvWriter bsv;
    if (!options.bsv_path.empty() && !host::open_bsv(bsv, options.bsv_path, host::save_state(frontend), error)) {
        std::fprintf(stderr, "larkspin-host: %s\n", error.c_str());
        return 1;
    }
    std::ofstream video_out;
    if (!options.dump_video_path.empty()) video_out.open(options.dump_video_path, std::ios::binary);

    if (!options.png_series_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.png_series_dir, ec);
    }

    host::BotMemory bots[host::pad_count];
    host::ScriptRecorder recorder;
    larkspin::MatchState match = match_of(host::save_state(frontend));
    for (long i = 0;; ++i) {
        if (i == save_frame && !options.save_state_path.empty()) {
            const auto saved = host::save_state(frontend);
            if (!write_file(options.save_state_path, saved.data(), saved.size())) return 1;
        }
        if (i == options.frames) break;

        host::PadMask pads[host::pad_count];
        host::pads_at(script, static_cast<std::uint64_t>(i), pads);
        for (int p = 0; p < host::pad_count; ++p) {
            if (options.bot[p]) pads[p] = host::bot_pad(match, p, bots[p]);
        }
        if (!options.record_path.empty()) host::record(recorder, pads);

        host::run_frame(frontend, pads);
        if (!write_pictures(options, frontend, i + 1)) return 1;
        if (bsv.file != nullptr && !host::append_bsv(bsv, frontend.input_queries, error)) {
            std::fprintf(stderr, "larkspin-host: %s\n", error.c_str());
            return 1;
        }
        if (!options.dump_video_path.empty() && !write_frame(video_out, frontend)) {
            std::fprintf(stderr, "larkspin-host: cannot write %s\n", options.dump_video_path.c_str());
            return 1;
        }
        if (wav.file != nullptr &&
            !host::append_wav(wav, frontend.audio.data(), frontend.audio.size() / host::wav_channels, error)) {
            std::fprintf(stderr, "larkspin-host: %s\n", error.c_str());
            return 1;
        }

        const auto state = host::save_state(frontend);
        const larkspin::MatchState now = match_of(state);
        if (options.events) print_events(match, now);
        match = now;
        if (options.hash_every_frame) {
            std::printf("frame %ld video %016llx audio %016llx state %016llx\n", i + 1,
                        hash_of(frontend.video.data(), frontend.video.size() * sizeof(std::uint32_t)),
                        hash_of(frontend.audio.data(), frontend.audio.size() * sizeof(std::int16_t)),
                        hash_of(state.data(), state.size()));
        }
    }

    if (!host::close_wav(wav, error) || !host::close_bsv(bsv, error)) {
        std::fprintf(stderr, "larkspin-host: %s\n", error.c_str());
        return 1;
    }
    print_summary(match);

    if (!options.record_path.empty()) {
        std::ofstream out(options.record_path);
        host::write_script(out, recorder.script);
        if (!out) {
            std::fprintf(stderr, "larkspin-host: cannot write %s\n", options.record_path.c_str());
            return 1;
        }
    }
    if (!options.dump_state_path.empty() && !write_file(options.dump_state_path, &match, sizeof match)) return 1;
    if (!options.dump_frame_path.empty() &&
        !write_file(options.dump_frame_path, frontend.video.data(), frontend.video.size() * sizeof(std::uint32_t))) {
        return 1;
    }
    host::detach(frontend);
    return 0;
}
