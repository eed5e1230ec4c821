/*
 * Gets a savestate out of the wrappers a file may have around it. unwrap_state works from the
 * outside in: an rzip stream is split by rzip_chunks and inflated into one buffer, then a RASTATE
 * container gives up its MEM block, and bytes that are neither pass through unchanged. Sizes read
 * from the file are compared with the bytes left before they move a position.
 */
#include "formats/state_container.h"

#include <algorithm>
#include <cstring>

namespace formats {

namespace {

constexpr char rzip_magic[] = "#RZIPv\x01#";
constexpr std::size_t rzip_header_size = 20;
constexpr char rastate_magic[] = "RASTATE\x01";
// Both magics are 8 bytes without the terminating zero of their literals.
constexpr std::size_t magic_size = 8;

// Does no bounds check: the caller makes sure that at + width lies within bytes.
std::uint64_t read_le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
    return value;
}

bool starts_with(std::span<const std::uint8_t> bytes, const char* magic, std::size_t size) {
    return bytes.size() >= size && std::memcmp(bytes.data(), magic, size) == 0;
}

bool refuse(std::string& error, const std::string& reason) {
    error = reason;
    return false;
}

// The rzip stream's contents, chunk by chunk: each must give its size exactly.
bool unwrap_rzip(std::span<const std::uint8_t> file, std::size_t limit, std::vector<std::uint8_t>& plain,
                 std::string& error, InflateFn inflate) {
    std::vector<RzipChunk> chunks;
    if (!rzip_chunks(file, limit, chunks, error)) return false;
    plain.clear();
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const RzipChunk& chunk = chunks[i];
        // offset points at the compressed data, so the 4 bytes of the length field before it are
        // taken off to name where the chunk begins.
        const std::string where = "rzip chunk at byte " + std::to_string(chunk.offset - 4);
        const std::size_t before = plain.size();
        // The chunk's own size is the inflater's limit, so no chunk can give more than its share
        // of the total. The output is appended to plain.
        if (!inflate(file.subspan(chunk.offset, chunk.length), chunk.size, plain, error)) {
            return refuse(error, where + ": " + error);
        }
        const std::size_t given = plain.size() - before;
        if (given == chunk.size) continue;
        // All earlier chunks gave their full size, so before + chunk.size is the header's total.
        // With chunks of 100 and a total of 250, a last chunk giving 30 is reported as 230 of 250.
        if (i + 1 == chunks.size()) {
            return refuse(error, "the rzip stream is cut short before a chunk: its chunks give " +
                                     std::to_string(plain.size()) + " of the " +
                                     std::to_string(before + chunk.size) + " bytes its header claims");
        }
        return refuse(error, where + " gives " + std::to_string(given) + " bytes, not the chunk size " +
                                 std::to_string(chunk.size));
    }
    return true;
}

// The "MEM " block of a RASTATE container.
bool unwrap_rastate(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& state, std::string& error) {
    std::size_t at = magic_size;
    bool found = false;
    while (true) {
        // at never passes the end, so this subtraction cannot wrap: the caller has matched the
        // magic, and each later step is checked first.
        if (data.size() - at < 8) return refuse(error, "the RASTATE container is cut short before its END block");
        const std::span<const std::uint8_t> tag = data.subspan(at, 4);
        const std::uint64_t size = read_le(data, at + 4, 4);
        at += 8;
        if (starts_with(tag, "END ", 4)) break;
        // Blocks are padded to 8 bytes while size tells the true length: 3356 takes up 3360. In 64
        // bits the rounding cannot wrap for any 4-byte size.
        const std::uint64_t padded = (size + 7) / 8 * 8;
        if (padded > data.size() - at) {
            return refuse(error, "the RASTATE block '" + std::string(tag.begin(), tag.end()) + "' runs past the end");
        }
        // The first MEM block wins. The walk still goes on to END, so a container cut off after
        // its MEM block is refused although state is already filled.
        if (!found && starts_with(tag, "MEM ", 4)) {
            state.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                         data.begin() + static_cast<std::ptrdiff_t>(at + size));
            found = true;
        }
        at += static_cast<std::size_t>(padded);
    }
    if (!found) return refuse(error, "the RASTATE container holds no MEM block");
    return true;
}

}  // namespace

bool is_rzip(std::span<const std::uint8_t> file) { return starts_with(file, rzip_magic, magic_size); }

bool rzip_chunks(std::span<const std::uint8_t> file, std::size_t limit, std::vector<RzipChunk>& chunks,
                 std::string& error) {
    chunks.clear();
    if (file.size() < rzip_header_size) return refuse(error, "the rzip header is cut short");
    const std::uint64_t chunk_size = read_le(file, 8, 4), total = read_le(file, 12, 8);
    // Must come before the division that counts the chunks.
    if (chunk_size == 0) return refuse(error, "the rzip header gives a chunk size of 0");
    if (total > limit) {
        return refuse(error, "the rzip header claims " + std::to_string(total) + " bytes, more than " +
                                 std::to_string(limit));
    }
    // Rounds up for a shorter last chunk: 250 bytes in chunks of 100 make 3.
    const std::uint64_t count = total / chunk_size + (total % chunk_size != 0);
    // A tiny chunk size would turn even a permitted total into a huge list, so the count is
    // bounded before memory is reserved for it.
    if (count > max_rzip_chunks) {
        return refuse(error, "the rzip header splits its " +
                                 std::to_string(total) + " bytes into " + std::to_string(count) +
                                 " chunks, more than the " + std::to_string(max_rzip_chunks) + " a state needs");
    }
    chunks.reserve(static_cast<std::size_t>(count));
    std::size_t at = rzip_header_size;
    // given reaches total exactly, because the last chunk's size is cut to what remains. A total
    // of 0 yields no chunks, and the file must then end right after its header.
    for (std::uint64_t given = 0; given < total;) {
        if (file.size() - at < 4) return refuse(error, "the rzip stream is cut short before a chunk");
        const std::uint64_t length = read_le(file, at, 4);
        at += 4;
        if (length > file.size() - at) return refuse(error, "an rzip chunk runs past the end of the file");
        const std::uint64_t size = std::min(chunk_size, total - given);
        chunks.push_back({at, static_cast<std::size_t>(length), static_cast<std::size_t>(size)});
        at += static_cast<std::size_t>(length);
        given += size;
    }
    if (at != file.size()) return refuse(error, "bytes follow the rzip stream's last chunk");
    return true;
}

bool unwrap_state(std::span<const std::uint8_t> file, std::size_t limit, std::vector<std::uint8_t>& state,
                  std::string& error, InflateFn inflate) {
    std::vector<std::uint8_t> plain;
    std::span<const std::uint8_t> container = file;
    if (is_rzip(file)) {
        if (!unwrap_rzip(file, limit, plain, error, inflate)) return false;
        // container now points into plain, which therefore has to live until the state has been
        // copied out.
        container = plain;
    }
    if (starts_with(container, rastate_magic, magic_size)) return unwrap_rastate(container, state, error);
    if (container.size() > limit) {
        return refuse(error, "the state holds more than " + std::to_string(limit) + " bytes");
    }
    state.assign(container.begin(), container.end());
    return true;
}

}  // namespace formats
