// RetroArch's .state wrappers around a savestate, built here as RetroArch
// writes them (zlib's compress for the rzip chunks), and damaged ones.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/limits.h"
#include "formats/state_container.h"
#include "host/user_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Writes the low byte first whatever the byte order of the host: 1000 in a width of 4 becomes E8
// 03 00 00.
void put_le(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A RASTATE block: tag, size, the data padded with zeros to a multiple of 8.
Bytes block(const std::string& tag, const Bytes& data, std::uint64_t size_field) {
    Bytes out = text(tag);
    // The size written is the caller's and need not match the data, which lets a test build a
    // block that claims more than it holds.
    put_le(out, size_field, 4);
    append(out, data);
    // For 3357 bytes of data the remainder is 5, so (8 - 5) % 8 adds 3 zeros. The outer % 8 turns
    // a padding of 8 into 0 when the data already ends on a boundary. The size field does not
    // count the padding.
    out.resize(out.size() + (8 - data.size() % 8) % 8, 0);
    return out;
}
Bytes block(const std::string& tag, const Bytes& data) { return block(tag, data, data.size()); }

Bytes rastate(const std::vector<Bytes>& blocks) {
    Bytes out = text(std::string("RASTATE\x01", 8));
    for (const Bytes& b : blocks) append(out, b);
    return out;
}

Bytes deflated(const Bytes& plain) {
    // compressBound gives the worst-case size, so compress has room enough. It then stores the
    // real length in size, and the resize below trims the buffer to it.
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, plain.data(), static_cast<uLong>(plain.size())), Z_OK);
    out.resize(size);
    return out;
}

// rzip of plain in chunks of chunk_size, with the header's total given.
Bytes rzip(const Bytes& plain, std::uint32_t chunk_size, std::uint64_t total) {
    Bytes out = text(std::string("#RZIPv\x01#", 8));
    put_le(out, chunk_size, 4);
    put_le(out, total, 8);
    // Each chunk is compressed by itself and preceded by its compressed length in 4 bytes. The
    // last one holds what remains: 3384 bytes in chunks of 1000 give three full chunks and one of
    // 384.
    for (std::size_t at = 0; at < plain.size(); at += chunk_size) {
        const Bytes chunk = deflated(Bytes(plain.begin() + at, plain.begin() + std::min(plain.size(), at + chunk_size)));
        put_le(out, chunk.size(), 4);
        append(out, chunk);
    }
    return out;
}
Bytes rzip(const Bytes& plain, std::uint32_t chunk_size = 131072) { return rzip(plain, chunk_size, plain.size()); }

// A stand-in for a core's savestate: 3356 bytes no multiple of 8 away from a
// padding boundary, varied enough that a misplaced byte shows.
Bytes core_bytes() {
    Bytes out(3357);
    // i * 7 alone repeats every 256 bytes in its low byte. Adding i >> 8 shifts the pattern from
    // one 256-byte stretch to the next, so data displaced by 256 bytes differs too.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    return out;
}

// The bytes are taken by value, so the caller's container stays whole for the next case.
Bytes cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

TEST(StateContainer, UnwrapsEveryWayRetroArchWritesAState) {
    const Bytes core = core_bytes();
    // The container is 3384 bytes long: 8 of magic, 8 of MEM header, 3357 of data, 3 of padding
    // and 8 for END. In chunks of 8 bytes that makes 423 chunks, well within the limit of 4096.
    const Bytes container = rastate({block("MEM ", core), block("END ", {})});
    // The wanted block is neither first nor the sole one of its tag: blocks before it must be
    // stepped over by their padded size, and the first MEM block wins over the second.
    const Bytes with_others = rastate({block("ACHV", text("achievements")), block("MEM ", core),
                                       block("MEM ", text("a second one is not the core's")), block("END ", {})});
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"the core's own bytes", core},
        {"RASTATE", container},
        {"RASTATE with other blocks", with_others},
        {"rzip of RASTATE", rzip(container)},
        {"rzip in several chunks", rzip(container, 1000)},
        {"rzip in chunks of 8 bytes", rzip(container, 8)},
        {"rzip of the core's bytes", rzip(core, 1024)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes state;
        std::string error;
        ASSERT_TRUE(formats::unwrap_state(c.file, formats::max_savestate_bytes, state, error)) << error;
        // Equality covers the length as well, so padding bytes left on the end of the state would
        // fail here.
        EXPECT_EQ(state, core);
    }
}

// The chunk list a frontend inflating by itself (the web player) goes by:
// each chunk's zlib stream in place, and the bytes it must give.
TEST(StateContainer, ListsAnRzipStreamsChunks) {
    const Bytes container = rastate({block("MEM ", core_bytes()), block("END ", {})});
    const Bytes packed = rzip(container, 1000);
    std::vector<formats::RzipChunk> chunks;
    std::string error;
    ASSERT_TRUE(formats::is_rzip(packed));
    EXPECT_FALSE(formats::is_rzip(container));
    ASSERT_TRUE(formats::rzip_chunks(packed, formats::max_savestate_bytes, chunks, error)) << error;
    // The division rounds up to count the short last chunk: (3384 + 999) / 1000 is 4.
    ASSERT_EQ(chunks.size(), (container.size() + 999) / 1000);
    Bytes plain;
    // That is 8 bytes of magic, 4 of chunk size and 8 of total.
    std::size_t next = 20;  // the header's bytes
    for (const formats::RzipChunk& chunk : chunks) {
        // A chunk's offset points at its zlib stream, just past the 4-byte length field.
        EXPECT_EQ(chunk.offset, next + 4);
        // inflate_zlib appends to plain, so what a chunk gave is measured as growth. Appending in
        // list order also rebuilds the container for the last comparison.
        const std::size_t before = plain.size();
        ASSERT_TRUE(formats::inflate_zlib(std::span(packed).subspan(chunk.offset, chunk.length), chunk.size, plain, error))
            << error;
        EXPECT_EQ(plain.size() - before, chunk.size);
        next = chunk.offset + chunk.length;
    }
    // The last chunk must end exactly where the file does.
    EXPECT_EQ(next, packed.size());
    EXPECT_EQ(plain, container);
}

// An rzip header with a chunk size of 1 byte and a total of `total`, then
// `empty` chunks of no bytes at all.
Bytes tiny_chunks(std::uint64_t total, std::size_t empty) {
    Bytes b = text(std::string("#RZIPv\x01#", 8));
    put_le(b, 1, 4);
    put_le(b, total, 8);
    // The zeros read as length fields of 0, one for each 4 bytes. With 262139 chunks the file is
    // 20 + 4 * 262139 = 1048576 bytes, exactly 1 MiB.
    b.resize(b.size() + 4 * empty, 0);
    return b;
}

// Counts the chunks handed to it, refusing each.
std::size_t inflated_chunks = 0;
bool refuse_chunk(std::span<const std::uint8_t>, std::size_t, std::vector<std::uint8_t>&, std::string& error) {
    ++inflated_chunks;
    error = "refused";
    return false;
}

TEST(StateContainer, StopsAtTheFirstChunkThatFails) {
    const Bytes packed = rzip(rastate({block("MEM ", core_bytes()), block("END ", {})}), 1000);
    std::vector<formats::RzipChunk> chunks;
    std::string error;
    ASSERT_TRUE(formats::rzip_chunks(packed, formats::max_savestate_bytes, chunks, error)) << error;
    // With more than two chunks listed, a count of 1 below proves that the unwrapping stopped
    // early and did not simply run out of chunks.
    ASSERT_GT(chunks.size(), 2u);
    Bytes state;
    inflated_chunks = 0;
    EXPECT_FALSE(formats::unwrap_state(packed, formats::max_savestate_bytes, state, error, refuse_chunk));
    EXPECT_EQ(inflated_chunks, 1u);
    // The unwrapping puts the chunk's place before the inflater's own reason. Byte 20 is where the
    // first chunk's length field starts, not its zlib stream.
    EXPECT_EQ(error, "rzip chunk at byte 20: refused");
}

TEST(StateContainer, RefusesDamagedFilesWithTheirReason) {
    const Bytes core = core_bytes();
    const Bytes container = rastate({block("MEM ", core), block("END ", {})});
    const Bytes packed = rzip(container, 1000);
    const Bytes zeros(2u << 20, 0);  // 2 MiB: inflates past the 1 MiB cap
    Bytes total_more = packed, total_less = packed;
    // Byte 12 is the lowest byte of the total. 3384 is 0x0D38, so changing 0x38 by one either way
    // needs no carry into the next byte.
    total_more[12] += 1;  // one byte more than the chunks hold
    total_less[12] -= 1;  // one byte less
    Bytes huge_total = rzip(container);
    // Byte 15 is the highest of the total's lower four bytes, so the claim becomes 0x7F000D38,
    // nearly 2 GiB.
    huge_total[12 + 3] = 0x7f;  // claims far more than 1 MiB
    Bytes garbage = rzip(container);
    // The first chunk's stream starts at byte 24, after the header and its length field. Its first
    // ten bytes and the length stay intact, so the failure comes from inflating and not from
    // reading the layout.
    for (std::size_t i = 24 + 10; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 13);
    Bytes bombs = text(std::string("#RZIPv\x01#", 8));
    // The header asks for no more than the cap in total, and the chunk lies wholly within the
    // file. The excess shows up only while the 2 MiB of zeros are being inflated.
    put_le(bombs, 4u << 20, 4);
    put_le(bombs, formats::max_savestate_bytes, 8);
    const Bytes bomb = deflated(zeros);
    put_le(bombs, bomb.size(), 4);
    append(bombs, bomb);

    // The cuts below count from the container's start. Size 13 ends 5 bytes into MEM's 8-byte
    // header, 8 + 8 + 100 ends inside its data, and 8 + 8 + core.size() + 1 leaves one of the
    // three padding bytes.
    const struct {
        const char* name;
        Bytes file;
        std::string says;
    } cases[] = {
        {"RASTATE cut in its magic's place", cut(container, 8), "cut short before its END block"},
        {"RASTATE cut in a block header", cut(container, 13), "cut short before its END block"},
        {"RASTATE cut inside MEM", cut(container, 8 + 8 + 100), "block 'MEM ' runs past the end"},
        {"RASTATE cut in MEM's padding", cut(container, 8 + 8 + core.size() + 1), "block 'MEM ' runs past the end"},
        {"RASTATE without END", cut(container, container.size() - 8), "cut short before its END block"},
        {"MEM's size past the end", rastate({block("MEM ", core, 1u << 30), block("END ", {})}),
         "block 'MEM ' runs past the end"},
        {"no MEM block", rastate({block("ACHV", text("x")), block("END ", {})}), "holds no MEM block"},
        {"rzip cut in its header", cut(packed, 15), "the rzip header is cut short"},
        {"rzip cut before a chunk", cut(packed, 20 + 2), "cut short before a chunk"},
        {"rzip cut inside a chunk", cut(packed, 30), "runs past the end of the file"},
        {"rzip cut at its end", cut(packed, packed.size() - 1), "runs past the end of the file"},
        {"rzip with bytes after it", [&] { Bytes b = packed; b.push_back(0); return b; }(), "bytes follow"},
        {"rzip's total more than its chunks", total_more, "cut short before a chunk"},
        {"rzip's total less than its chunks", total_less, "inflates past"},
        {"rzip's total past 1 MiB", huge_total, "more than 1048576"},
        {"rzip's chunk size 0", [&] { Bytes b = packed; b[8] = b[9] = b[10] = b[11] = 0; return b; }(),
         "chunk size of 0"},
        {"a chunk inflating past the cap", bombs, "inflates past"},
        {"a chunk short of the chunk size", [&] {
             Bytes b = text(std::string("#RZIPv\x01#", 8));
             put_le(b, 1000, 4);
             put_le(b, 1500, 8);
             // The parts add up to the announced 1500 bytes, so the total cannot give the mistake
             // away. Only the first part's 999 bytes against a chunk size of 1000 are wrong.
             for (const Bytes& part : {Bytes(999, 1), Bytes(501, 2)}) {
                 const Bytes chunk = deflated(part);
                 put_le(b, chunk.size(), 4);
                 append(b, chunk);
             }
             return b;
         }(),
         "rzip chunk at byte 20 gives 999 bytes, not the chunk size 1000"},
        {"compressed garbage", garbage, "rzip chunk at byte 20: "},
        {"a quarter of a million empty chunks, 1 MiB", tiny_chunks(262139, 262139),
         "into 262139 chunks, more than the 4096 a state needs"},
        {"one chunk more than a state needs", tiny_chunks(formats::max_rzip_chunks + 1, 0),
         "into 4097 chunks, more than the 4096"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes state;
        std::string error;
        EXPECT_FALSE(formats::unwrap_state(c.file, formats::max_savestate_bytes, state, error));
        // The expected text is a fragment of the message, so the wording around it may vary.
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
