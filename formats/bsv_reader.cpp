/*
 * Splits a movie held in memory into its savestate and its answers without copying: both parts are
 * spans into the caller's bytes, which must outlive the movie. Each check makes the reads after it
 * possible, so their order matters.
 */
#include "formats/bsv_reader.h"

#include <cstring>

#include "formats/bsv_writer.h"
#include "formats/limits.h"

namespace formats {

bool read_bsv(std::span<const std::uint8_t> file, BsvMovie& movie, std::string& error) {
    if (file.size() < bsv_header_size) {
        error = "not a BSV1 movie: " + std::to_string(file.size()) + " bytes, less than its " +
                std::to_string(bsv_header_size) + "-byte header";
        return false;
    }
    if (std::memcmp(file.data(), "BSV1", 4) != 0) {
        error = "not a BSV1 movie: it does not start with \"BSV1\"";
        return false;
    }
    // Each byte is widened to 64 bits before its shift, so a top byte of 0x80 or more cannot
    // overflow an int. Bytes 4 to 11 are not looked at.
    const std::uint64_t state_size = std::uint64_t{file[12]} | std::uint64_t{file[13]} << 8 |
                                     std::uint64_t{file[14]} << 16 | std::uint64_t{file[15]} << 24;
    const std::span<const std::uint8_t> rest = file.subspan(bsv_header_size);
    if (state_size > max_savestate_bytes) {
        error = "the movie's savestate claims " + std::to_string(state_size) + " bytes, more than " +
                std::to_string(max_savestate_bytes);
        return false;
    }
    // first and subspan below require a count within the span.
    if (state_size > rest.size()) {
        error = "the movie's savestate (" + std::to_string(state_size) + " bytes) runs past the end of the file";
        return false;
    }
    movie.start_state = rest.first(static_cast<std::size_t>(state_size));
    movie.answers = rest.subspan(static_cast<std::size_t>(state_size));
    if (movie.answers.size() % frontend::answer_bytes != 0) {
        error = "the movie ends inside an answer: its last byte is half of one";
        return false;
    }
    return true;
}

}  // namespace formats
