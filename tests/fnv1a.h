// The plain byte-wise 64-bit FNV-1a, for tests that pin a whole picture or
// sound to one number computed independently of the tools' own fingerprints.
#pragma once

#include <cstddef>
#include <cstdint>

namespace larkspin::reference {

inline std::uint64_t fnv1a(const void* data, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

}  // namespace larkspin::reference
