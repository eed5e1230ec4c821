// 64-bit fingerprints of frames, audio batches and states: a variant of
// FNV-1a over 64-bit words, fast enough for hashing every frame of a long
// run, and the running fingerprint of a whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace frontend {

// FNV-1a over little-endian 64-bit words with an extra shift-xor, then the tail bytes.
inline std::uint64_t fingerprint(const void* data, std::size_t size) {
    constexpr std::uint64_t prime = 0x100000001b3ull;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * prime;
        hash ^= hash >> 29;
    }
    for (; i < size; ++i) hash = (hash ^ bytes[i]) * prime;
    return hash;
}

// One stream's fingerprint over a whole run: each frame's fingerprint folded
// into the running one, which starts at 0.
inline std::uint64_t fold(std::uint64_t running, std::uint64_t frame) {
    return fingerprint(&frame, sizeof frame) ^ (running * 0x9E3779B97F4A7C15ull);
}

// The three streams of a frame, or of a whole run when folded frame by frame.
struct StreamFingerprints {
    std::uint64_t video = 0, audio = 0, state = 0;
    bool operator==(const StreamFingerprints&) const = default;
};

// The frame the frontend holds now, and the savestate written after it.
struct Frontend;
StreamFingerprints frame_fingerprints(const Frontend& frontend, const std::vector<std::uint8_t>& state);

inline void fold(StreamFingerprints& running, const StreamFingerprints& frame) {
    running = {fold(running.video, frame.video), fold(running.audio, frame.audio), fold(running.state, frame.state)};
}

// "<label> video %016x audio %016x state %016x", the line a host prints for --hash.
inline std::string fingerprint_line(const std::string& label, const StreamFingerprints& f) {
    char text[96];
    std::snprintf(text, sizeof text, " video %016llx audio %016llx state %016llx",
                  static_cast<unsigned long long>(f.video), static_cast<unsigned long long>(f.audio),
                  static_cast<unsigned long long>(f.state));
    return label + text;
}

// Reads back a line fingerprint_line wrote with this label; false for any other line.
inline bool parse_fingerprint_line(const std::string& line, const std::string& label, StreamFingerprints& f) {
    unsigned long long video, audio, state;
    char tail;
    const std::string format = label + " video %16llx audio %16llx state %16llx%c";
    if (line.compare(0, label.size(), label) != 0 ||
        std::sscanf(line.c_str(), format.c_str(), &video, &audio, &state, &tail) != 3) {
        return false;
    }
    f = {video, audio, state};
    return true;
}

}  // namespace frontend
