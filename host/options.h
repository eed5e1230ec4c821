// larkspin-host's command line: what a run is asked to do.
#pragma once

#include <string>

#include "frontend/toolkit.h"

namespace host {

struct Options {
    std::string core_path;           // the core to load
    long frames = -1;                // frames to run; -1: the default (300, or a replay's length)
    std::string script_path;         // input script to replay
    bool bot[frontend::pad_count] = {};      // pads played by built-in bots
    std::string record_path;         // write the inputs fed as a script
    bool hash_every_frame = false;   // print hashes of every frame
    bool events = false;             // print wins, knock-downs and new rounds
    bool print_pads = false;         // print the script's pads per frame instead of running
    bool print_layout = false;       // print the savestate's layout as JSON instead of running
    std::string dump_state_path;     // raw match record after the last frame
    std::string wav_path;            // the sound of the whole run, 48 kHz 16-bit stereo
    std::string load_state_path;     // savestate to load before the first frame
    std::string replay_path;         // BSV movie whose pads rule its frames
    std::string save_state_path;     // savestate to write after frame save_frame
    long save_frame = -1;            // -1: after the last frame
    std::string png_path;            // the frame numbered png_frame as a PNG file
    long png_frame = 1;              // 1 is the first frame after load
    std::string png_series_dir;      // every png_every-th frame as DIR/frame-NNNNNN.png
    long png_every = 1;
    std::string bsv_path;            // the run as a BSV1 movie for RetroArch
    std::string dump_frame_path;     // raw pixels of the last frame
    std::string dump_video_path;     // raw pixels of every frame, one after another
    bool help = false;               // --help: the usage was printed, nothing to run
};

inline constexpr long default_frames = 300;

// Reads the arguments into options (which start with their defaults). On a
// mistake prints why and the usage on stderr and returns false. Without
// --frames, frames is default_frames, or stays -1 with --replay for the run
// to take the movie's length.
bool parse_options(int argc, char** argv, Options& options);

// Whether the frames the options name (--png-frame, --save-frame) lie within
// the run's frames; prints why not on stderr.
bool frames_fit(const Options& options);

}  // namespace host
