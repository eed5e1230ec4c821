// FNV-1a, 64 bits: a cheap fingerprint of a frame, a batch or a state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

inline std::uint64_t fnv1a(const void* data, std::size_t size, std::uint64_t hash = 0xcbf29ce484222325ull) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace host
