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
#include "host/options.h"
#include "host/png_writer.h"
#include "host/wav_writer.h"
#include "host/savestate_body.h"
#include "sim/match_state.h"

namespace {

bool write_picture(const host::Frontend& frontend, const std::string& path) {
    std::string error;
    if (host::write_png(path, frontend.video.data(), frontend.video_width, frontend.video_height, error)) return true;
    std::fprintf(stderr, "larkspin-host: %s\n", error.c_str());
    return false;
}

// Writes the frame just run (numbered from 1) wherever the options ask for it.
bool write_pictures(const host::Options& options, const host::Frontend& frontend, long frame) {
    if (!options.png_path.empty() && frame == options.png_frame && !write_picture(frontend, options.png_path)) {
        return false;
    }
    if (options.png_series_dir.empty() || frame % options.png_every != 0) return true;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06ld.png", frame);
    return write_picture(frontend, (std::filesystem::path(options.png_series_dir) / name).string());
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
    host::Options options;
    options.core_path = host::default_core_path();
    if (!host::parse_options(argc, argv, options)) return 2;
    if (options.help) return 0;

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
    larkspin::MatchState match = host::match_in(host::save_state(frontend));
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
        const larkspin::MatchState now = host::match_in(state);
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
