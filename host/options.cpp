/*
 * Turns the command line into an Options record, driven by one table that also supplies the usage
 * text. parse_options looks up an argument in the table and sets a switch itself or passes the
 * value to take, which stores a text or number through a member pointer or reads the bot list.
 * Checks that involve several options follow once the arguments are read. A negative frames or
 * save_frame stands for a number not given. frames_fit is kept separate because a movie's length
 * is known only after it has been read.
 */
#include "host/options.h"

#include <cstdio>
#include <cstdlib>

namespace host {
namespace {

// One option: a switch, a text, a whole number (at least `minimum`), or the pads for bots.
struct Flag {
    const char* name;
    const char* value;  // what follows the name in the usage, "" for a switch
    const char* help;
    // At most one of these three pointers is set, and it decides how the option is stored. An
    // entry with none is --bots, which take handles last, or --help, which parse_options handles
    // before it looks at them.
    bool Options::*toggle = nullptr;
    std::string Options::*text = nullptr;
    long Options::*number = nullptr;
    // Used only with number; take refuses anything lower.
    long minimum = 0;
};

// An empty {} leaves a pointer null, to reach the text or number field after it. The order here is
// the order of the usage text. Continuation lines of a help text are indented by hand to fit the
// column that usage prints.
const Flag flags[] = {
    {"--core", "PATH", "the core to load (default: larkspin_libretro.so beside\n"
                       "                      this program or one folder up)", {}, &Options::core_path},
    {"--frames", "N", "frames to run (default 300; with --replay, the movie's)", {}, {}, &Options::frames, 0},
    {"--script", "FILE", "replay the pads of an input script (see README)", {}, &Options::script_path},
    {"--bots", "LIST", "built-in bots play these pads: 'all' or e.g. '1,3'\n"
                       "                      (a bot's pad overrides the script's)"},
    {"--record", "FILE", "write the inputs fed, bots included, as an input script", {}, &Options::record_path},
    {"--print-pads", "", "load no core: print the pads --script holds in each of\n"
                         "                      --frames frames, a line per frame: four RetroPad\n"
                         "                      bitmasks in decimal (bit n = button id n: B 0,\n"
                         "                      Up 4, Down 5, Left 6, Right 7, A 8)", &Options::print_pads},
    {"--print-layout", "", "load no core: print the savestate's layout as JSON", &Options::print_layout},
    {"--events", "", "print wins, knock-downs and new rounds as they happen", &Options::events},
    {"--hash", "", "print a hash of each frame's video, audio and state", &Options::hash_every_frame},
    {"--dump-state", "FILE", "write the raw match record after the last frame", {}, &Options::dump_state_path},
    {"--wav", "FILE", "write the sound of the run as a 48 kHz 16-bit stereo WAV", {}, &Options::wav_path},
    {"--load-state", "FILE", "load a savestate before the first frame: the core's,\n"
                             "                      or a RetroArch .state file", {}, &Options::load_state_path},
    {"--replay", "FILE", "play a BSV1 movie (RetroArch's -P format) from its\n"
                         "                      savestate; past its end --script (counted from its\n"
                         "                      first frame) and --bots play", {}, &Options::replay_path},
    {"--save-state", "FILE", "write a savestate after the last frame (or --save-frame)", {},
     &Options::save_state_path},
    {"--save-frame", "N", "with --save-state: write it after frame N instead", {}, {}, &Options::save_frame, 0},
    {"--png", "FILE", "write one frame as a PNG picture (see --png-frame)", {}, &Options::png_path},
    {"--png-frame", "N", "the frame --png writes, 1 = first after load (default 1)", {}, {}, &Options::png_frame, 1},
    {"--png-series", "DIR", "write frames as DIR/frame-000001.png, ... (see --png-every)", {},
     &Options::png_series_dir},
    {"--png-every", "K", "with --png-series: every K-th frame (default 1)", {}, {}, &Options::png_every, 1},
    {"--bsv", "FILE", "write the run as a BSV1 movie that RetroArch replays with -P\n"
                      "                      (the start state goes in its header)", {}, &Options::bsv_path},
    {"--dump-frame", "FILE", "write the last frame: 480x320 XRGB8888 words, little endian", {},
     &Options::dump_frame_path},
    {"--dump-video", "FILE", "the same for every frame, one after another", {}, &Options::dump_video_path},
    {"--help", "", "this text"},
};

void usage(std::FILE* out) {
    std::fputs("usage: larkspin-host [options]\n", out);
    for (const Flag& f : flags) {
        // A switch has an empty value, so it gets no trailing blank. The longest result, such as
        // "--save-state FILE", has 17 characters and fits the 18-wide column below.
        const std::string left = std::string(f.name) + (*f.value ? " " : "") + f.value;
        std::fprintf(out, "  %-18s  %s\n", left.c_str(), f.help);
    }
}

// Sets flags but clears none, so "--bots 1 --bots 3" adds up to both pads. An empty list or a
// character other than 1 to 4 and the comma is refused.
bool parse_bots(const std::string& list, bool (&bot)[frontend::pad_count]) {
    if (list == "all") {
        for (bool& b : bot) b = true;
        return true;
    }
    for (char c : list) {
        if (c >= '1' && c <= '4') {
            // Pads are numbered from 1 for the user and from 0 in the array: '3' sets bot[2].
            bot[c - '1'] = true;
        } else if (c != ',') {
            return false;
        }
    }
    return !list.empty();
}

bool take(const Flag& flag, const std::string& value, Options& options) {
    if (flag.text != nullptr) {
        options.*flag.text = value;
        return true;
    }
    if (flag.number != nullptr) {
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        // end must have reached the terminator, so "12x" is refused. Empty text needs its own
        // test, because strtol returns 0 for it with end already at the terminator. The minimums
        // in the table are 0 or 1, so a user can't enter the negative value that means not given.
        if (value.empty() || *end != '\0' || n < flag.minimum) {
            std::fprintf(stderr, "larkspin-host: %s takes a whole number from %ld, not '%s'\n", flag.name,
                         flag.minimum, value.c_str());
            return false;
        }
        options.*flag.number = n;
        return true;
    }
    // Neither a text nor a number, so the option is --bots.
    if (!parse_bots(value, options.bot)) {
        std::fprintf(stderr, "larkspin-host: --bots takes 'all' or pads 1-4 such as '1,3', not '%s'\n",
                     value.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const Flag* flag = nullptr;
        for (const Flag& f : flags) {
            if (arg == f.name) flag = &f;
        }
        if (flag == nullptr) {
            std::fprintf(stderr, "larkspin-host: unknown option '%s'\n", arg.c_str());
            usage(stderr);
            return false;
        }
        // Help ends parsing at once and succeeds: later arguments are not read and the combination
        // checks are skipped.
        if (arg == "--help") {
            usage(stdout);
            options.help = true;
            return true;
        }
        if (flag->toggle != nullptr) {
            options.*flag->toggle = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "larkspin-host: %s needs a value\n", flag->name);
            return false;
        }
        // The increment consumes the value, so the loop doesn't take it for an option.
        if (!take(*flag, argv[++i], options)) return false;
    }
    // The checks from here on run after the loop, so the order of the options on the command line
    // doesn't matter.
    if (options.print_pads) {
        for (bool bot : options.bot) {
            if (bot) {
                std::fprintf(stderr, "larkspin-host: --print-pads prints a script's pads; bots need a match to play\n");
                return false;
            }
        }
    }
    if (options.save_frame >= 0 && options.save_state_path.empty()) {
        std::fprintf(stderr, "larkspin-host: --save-frame needs --save-state FILE\n");
        return false;
    }
    if (!options.replay_path.empty() && !options.load_state_path.empty()) {
        std::fprintf(stderr, "larkspin-host: --replay starts from the movie's savestate; leave out --load-state\n");
        return false;
    }
    if (!options.replay_path.empty() && options.print_pads) {
        std::fprintf(stderr, "larkspin-host: --print-pads prints a script's pads, not a movie's\n");
        return false;
    }
    // With --replay the count stays negative until the movie has been read.
    if (options.frames < 0 && options.replay_path.empty()) options.frames = default_frames;
    // An unknown count can't be compared yet, so it passes here and the caller has to use
    // frames_fit once it is set.
    return options.frames < 0 || frames_fit(options);
}

// Expects the final frame count. --png-frame matters only together with --png; with --png and 0
// frames, even its default of 1 is past the end and is refused.
bool frames_fit(const Options& options) {
    if (!options.png_path.empty() && options.png_frame > options.frames) {
        std::fprintf(stderr, "larkspin-host: --png-frame %ld is past the last frame (--frames %ld)\n",
                     options.png_frame, options.frames);
        return false;
    }
    // A save_frame that was not given is negative and so passes for any count; 0 passes too, as
    // the state before the first frame.
    if (options.save_frame > options.frames) {
        std::fprintf(stderr, "larkspin-host: --save-frame %ld is past the last frame (--frames %ld)\n",
                     options.save_frame, options.frames);
        return false;
    }
    return true;
}

}  // namespace host
