/*
 * Loads a file whole under a byte cap, then hands the bytes to the parser for its kind. The
 * savestate, movie and script readers all go through read_small_file, whose errors already name
 * the path; they prefix it only to the parser's errors, so it appears once in a message.
 */
#include "host/user_files.h"

#include <fstream>
#include <sstream>

#include "formats/limits.h"
#include "formats/state_container.h"

namespace host {

bool read_small_file(const std::string& path, std::size_t limit, std::string& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    bytes.clear();
    char chunk[65536];
    // The last, short chunk makes read fail but leaves gcount above zero, so it is still appended:
    // 70000 bytes arrive as 65536, then 4464.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
        // Tested per chunk, so an endless device stops at most one chunk past limit; exactly limit
        // bytes pass.
        if (bytes.size() > limit) {
            error = path + " is larger than " + std::to_string(limit) + " bytes";
            return false;
        }
    }
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool read_savestate_file(const std::string& path, std::vector<std::uint8_t>& state, std::string& error) {
    std::string bytes;
    if (!read_small_file(path, formats::max_savestate_bytes, bytes, error)) return false;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The cap applies again here because a small compressed file can inflate far beyond its own
    // size.
    if (!formats::unwrap_state({data, bytes.size()}, formats::max_savestate_bytes, state, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool read_movie_file(const std::string& path, std::string& file, formats::BsvMovie& movie, std::string& error) {
    // movie will point into file, so the caller must keep file alive and unchanged while using
    // movie.
    if (!read_small_file(path, formats::max_movie_bytes, file, error)) return false;
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
    if (!formats::read_bsv({data, file.size()}, movie, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool read_script_file(const std::string& path, formats::InputScript& script, std::string& error) {
    std::string text;
    if (!read_small_file(path, formats::max_script_bytes, text, error)) return false;
    std::istringstream in(text);
    if (formats::parse_script(in, script, error)) return true;
    error = path + ": " + error;
    return false;
}

}  // namespace host
