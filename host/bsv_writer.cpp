/*
 * Writes a BSV1 movie in three steps: open_bsv lays down the header and start state, append_bsv
 * adds one frame's input answers, and close_bsv finishes the file. The stream lives in the
 * caller's BsvWriter, where a null file means nothing is open. Failures return false with a
 * message built from errno.
 */
#include "host/bsv_writer.h"

#include <cerrno>
#include <cstring>

namespace host {
namespace {

// Shifting puts the low byte first on any machine: 0x0102 is stored as 02 01 00 00.
void put_u32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool fail(BsvWriter& writer, const char* what, std::string& error) {
    error = std::string("cannot ") + what + " " + writer.path + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool open_bsv(BsvWriter& writer, const std::string& path, const std::vector<std::uint8_t>& start_state,
              std::string& error) {
    writer.path = path;
    writer.file = std::fopen(path.c_str(), "wb");
    if (writer.file == nullptr) return fail(writer, "write", error);
    std::uint8_t header[bsv_header_size] = {'B', 'S', 'V', '1'};
    put_u32(header + 12, static_cast<std::uint32_t>(start_state.size()));
    if (std::fwrite(header, 1, sizeof header, writer.file) != sizeof header ||
        (!start_state.empty() &&
         std::fwrite(start_state.data(), 1, start_state.size(), writer.file) != start_state.size())) {
        // The message is built before fclose, which may overwrite errno.
        fail(writer, "write", error);
        std::fclose(writer.file);
        writer.file = nullptr;
        return false;
    }
    return true;
}

bool append_bsv(BsvWriter& writer, const std::vector<frontend::InputQuery>& queries, std::string& error) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(queries.size() * 2);
    for (const frontend::InputQuery& q : queries) {
        // Going through unsigned gives -1 as FF FF and 1 as 01 00.
        const auto value = static_cast<std::uint16_t>(q.answer);
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    if (bytes.empty()) return true;  // a frame without queries adds nothing (and fwrite wants a real buffer)
    if (std::fwrite(bytes.data(), 1, bytes.size(), writer.file) != bytes.size()) return fail(writer, "write", error);
    return true;
}

bool close_bsv(BsvWriter& writer, std::string& error) {
    if (writer.file == nullptr) return true;
    const bool ok = std::fclose(writer.file) == 0;
    // fclose gives up the stream even when it fails, so the pointer must not be used again.
    writer.file = nullptr;
    return ok || fail(writer, "finish", error);
}

}  // namespace host
