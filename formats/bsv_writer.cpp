/*
 * Writes a movie as a stream: open_bsv puts down the header and the start state, append_bsv adds
 * one frame's answers per call, and close_bsv finishes the file. The calls share the writer's FILE
 * pointer, which is null whenever no movie is open.
 */
#include "formats/bsv_writer.h"

#include <cerrno>
#include <cstring>

namespace formats {
namespace {

// Lowest byte first, whatever the host's byte order: 3356 (0xD1C) becomes 1C 0D 00 00.
void put_u32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Reads errno, so it must run right after the failed call. It returns false so that callers can
// return its result directly.
bool fail(BsvWriter& writer, const char* what, std::string& error) {
    error = std::string("cannot ") + what + " " + writer.path + ": " + std::strerror(errno);
    return false;
}

}  // namespace

void bsv_header(std::uint8_t (&header)[bsv_header_size], std::uint32_t state_size) {
    const std::uint8_t magic[4] = {'B', 'S', 'V', '1'};
    for (std::size_t i = 0; i < bsv_header_size; ++i) header[i] = i < 4 ? magic[i] : 0;
    put_u32(header + 12, state_size);
}

bool open_bsv(BsvWriter& writer, const std::string& path, const std::vector<std::uint8_t>& start_state,
              std::string& error) {
    writer.path = path;
    writer.file = std::fopen(path.c_str(), "wb");
    if (writer.file == nullptr) return fail(writer, "write", error);
    std::uint8_t header[bsv_header_size];
    bsv_header(header, static_cast<std::uint32_t>(start_state.size()));
    if (std::fwrite(header, 1, sizeof header, writer.file) != sizeof header ||
        (!start_state.empty() &&
         std::fwrite(start_state.data(), 1, start_state.size(), writer.file) != start_state.size())) {
        // The message is made before fclose, which may change errno.
        fail(writer, "write", error);
        std::fclose(writer.file);
        writer.file = nullptr;
        return false;
    }
    return true;
}

bool append_bsv(BsvWriter& writer, std::span<const frontend::InputQuery> queries, std::string& error) {
    std::vector<std::uint8_t> bytes(queries.size() * frontend::answer_bytes);
    for (std::size_t i = 0; i < queries.size(); ++i) {
        frontend::put_answer(bytes.data() + i * frontend::answer_bytes, queries[i].answer);
    }
    if (bytes.empty()) return true;  // a frame without queries adds nothing (and fwrite wants a real buffer)
    if (std::fwrite(bytes.data(), 1, bytes.size(), writer.file) != bytes.size()) return fail(writer, "write", error);
    return true;
}

bool close_bsv(BsvWriter& writer, std::string& error) {
    if (writer.file == nullptr) return true;
    // fclose writes out what stdio still buffers, so a full disk may show only here. The pointer
    // is cleared even on failure, because the stream is gone either way.
    const bool ok = std::fclose(writer.file) == 0;
    writer.file = nullptr;
    return ok || fail(writer, "finish", error);
}

}  // namespace formats
