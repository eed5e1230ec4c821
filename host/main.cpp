// larkspin-host: runs the larkspin core without a display. It loads the core
// with dlopen, plays N frames and reports what it saw.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/frontend.h"
#include "host/hash.h"
#include "host/png_writer.h"
#include "sim/match_state.h"

namespace {

struct Options {
    std::string core_path = host::default_core_path();
    long frames = 300;
    bool hash_every_frame = false;
    std::string dump_state_path;  // raw match record after the last frame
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
        "  --hash              print a hash of each frame's video, audio and state\n"
        "  --dump-state FILE   write the raw match record after the last frame\n"
        "  --png FILE          write one frame as a PNG picture (see --png-frame)\n"
        "  --png-frame N       the frame --png writes, 1 = first after load (default 1)\n"
        "  --png-series DIR    write frames as DIR/frame-000001.png, ... (see --png-every)\n"
        "  --png-every K       with --png-series: every K-th frame (default 1)\n"
        "  --help              this text\n",
        out);
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "larkspin-host: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--core") {
            const char* v = value("--core");
            if (v == nullptr) return false;
            options.core_path = v;
        } else if (arg == "--frames") {
            const char* v = value("--frames");
            if (v == nullptr) return false;
            char* end = nullptr;
            options.frames = std::strtol(v, &end, 10);
            if (*end != '\0' || options.frames < 0) {
                std::fprintf(stderr, "larkspin-host: --frames takes a count, not '%s'\n", v);
                return false;
            }
        } else if (arg == "--hash") {
            options.hash_every_frame = true;
        } else if (arg == "--dump-state") {
            const char* v = value("--dump-state");
            if (v == nullptr) return false;
            options.dump_state_path = v;
        } else if (arg == "--png" || arg == "--png-series") {
            const char* v = value(arg.c_str());
            if (v == nullptr) return false;
            (arg == "--png" ? options.png_path : options.png_series_dir) = v;
        } else if (arg == "--png-frame" || arg == "--png-every") {
            const char* v = value(arg.c_str());
            if (v == nullptr) return false;
            char* end = nullptr;
            const long n = std::strtol(v, &end, 10);
            if (*end != '\0' || n < 1) {
                std::fprintf(stderr, "larkspin-host: %s takes a number from 1, not '%s'\n", arg.c_str(), v);
                return false;
            }
            (arg == "--png-frame" ? options.png_frame : options.png_every) = n;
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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) return 2;

    host::Frontend frontend;
    frontend.options.echo_log = true;
    std::string error;
    if (!host::attach(frontend, options.core_path, error)) {
        std::fprintf(stderr, "larkspin-host: %s\n", error.c_str());
        return 1;
    }
    if (!host::start(frontend)) {
        std::fprintf(stderr, "larkspin-host: the core refused to start\n");
        return 1;
    }

    if (!options.png_series_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.png_series_dir, ec);
    }

    const host::PadMask idle[host::pad_count] = {};
    for (long i = 0; i < options.frames; ++i) {
        host::run_frame(frontend, idle);
        if (!write_pictures(options, frontend, i + 1)) return 1;
        if (options.hash_every_frame) {
            const auto state = host::save_state(frontend);
            std::printf("frame %ld video %016llx audio %016llx state %016llx\n", i + 1,
                        static_cast<unsigned long long>(
                            host::fnv1a(frontend.video.data(), frontend.video.size() * sizeof(std::uint32_t))),
                        static_cast<unsigned long long>(
                            host::fnv1a(frontend.audio.data(), frontend.audio.size() * sizeof(std::int16_t))),
                        static_cast<unsigned long long>(host::fnv1a(state.data(), state.size())));
        }
    }

    const auto state = host::save_state(frontend);
    print_summary(match_of(state));

    if (!options.dump_state_path.empty()) {
        std::ofstream out(options.dump_state_path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(state.data()) + 12, static_cast<std::streamsize>(state.size() - 12));
        if (!out) {
            std::fprintf(stderr, "larkspin-host: cannot write %s\n", options.dump_state_path.c_str());
            return 1;
        }
    }
    host::detach(frontend);
    return 0;
}
