// 64-bit fingerprints of frames, audio batches and states: the plain
// byte-wise FNV-1a, and a faster variant over 64-bit words for hashing every
// frame of a long run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace host {

inline std::uint64_t fnv1a(const void* data, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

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

}  // namespace host
