// Reading a BSV1 input movie (the format of bsv_writer.h) as RetroArch 1.14
// plays it: the core loads the movie's savestate (none when its size is 0),
// then every input query it makes takes the movie's next answer. The movie
// marks no frames: where one ends is known only by playing it through the
// core, so splitting a movie into frames takes a core that has loaded its
// savestate, and a movie whose answers run out inside a frame is refused.
//
// RetroArch's own recordings with `-R` hold every answer twice (see the
// README) and are not read as the frames RetroArch played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "frontend/toolkit.h"

namespace formats {

// A movie's parts, pointing into its file's bytes.
struct BsvMovie {
    std::span<const std::uint8_t> start_state;  // empty: the core starts as it is
    std::span<const std::uint8_t> answers;      // frontend::answer_bytes each, in query order
};

// Splits a movie file into its parts; false with the reason in error for a
// file that is not a whole BSV1 movie (never reading past its end).
bool read_bsv(std::span<const std::uint8_t> file, BsvMovie& movie, std::string& error);

// A movie's answers played through a core a frame at a time, so that a long
// movie can be played in steps with other work between them (the web
// player's dry run keeps its page drawing). The core must have loaded the
// movie's savestate before the first frame and be as the last frame left
// it before each next one.
class MoviePlay {
public:
    explicit MoviePlay(const BsvMovie& movie) : stream_{movie.answers} {}

    // Whether every answer has been played.
    bool done() const { return stream_.next >= stream_.bytes.size(); }
    // The answers' bytes played so far, of answer_bytes() in all.
    std::size_t answers_played() const { return stream_.next; }
    std::size_t answer_bytes() const { return stream_.bytes.size(); }

    // Plays the next frame as play_movie does (see there); false when the
    // movie is refused there (the reason in error) or on_frame stops it.
    template <typename RunFrame, typename OnFrame>
    bool step(RunFrame&& run_frame, OnFrame&& on_frame, std::string& error) {
        error.clear();
        ++frame_;
        const std::size_t first = stream_.next;
        const std::span<const frontend::InputQuery> queries = run_frame(stream_);
        if (stream_.ran_out) {
            error = "the movie ends inside " + where();
            return false;
        }
        if (stream_.next == first) {
            error = where() + " asks for no input, yet the movie holds more answers";
            return false;
        }
        frontend::PadMask pads[frontend::pad_count];
        if (!frontend::pads_answering(queries, pads)) {
            error = "the answers of " + where() + " are not a RetroPad's buttons";
            return false;
        }
        return on_frame(static_cast<const frontend::PadMask(&)[frontend::pad_count]>(pads));
    }

private:
    std::string where() const { return "frame " + std::to_string(frame_) + " of the movie"; }

    frontend::AnswerStream stream_;
    unsigned long frame_ = 0;
};

// Plays a movie's answers through a core that has loaded the movie's
// savestate, frame after frame, and hands on_frame(pads) the four pads of
// each frame, the pads that tell the core what the movie told it.
// run_frame(stream) runs one frame with every query answered from stream
// and returns the queries the core made in it (a std::span of
// frontend::InputQuery). False, with the reason in error, for a movie that
// ends inside a frame, a frame that asks for no input while answers are left,
// or answers no RetroPad gives; on_frame returns false to stop (error empty).
template <typename RunFrame, typename OnFrame>
bool play_movie(const BsvMovie& movie, RunFrame&& run_frame, OnFrame&& on_frame, std::string& error) {
    MoviePlay play{movie};
    error.clear();
    while (!play.done()) {
        if (!play.step(run_frame, on_frame, error)) return false;
    }
    return true;
}

}  // namespace formats
