// A cheap 64-bit fingerprint of a frame, an audio batch or a state: FNV-1a
// over 64-bit little-endian words (then the tail bytes), fast enough to take
// of every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace host {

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

}  // namespace host
