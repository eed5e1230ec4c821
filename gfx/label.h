// The short texts of the views ("GEMS 07", "BACK IN 2", ...), written without
// printf: a prefix, a whole number and a suffix, exactly as snprintf writes
// "<prefix>%0*lld<suffix>" into a buffer of the same size: at least `width`
// characters for the number, zeros after any minus sign, the whole cut to
// size - 1 bytes and always terminated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace larkspin {

// Writes into out (size bytes, above 0).
void write_label(char* out, std::size_t size, const char* prefix, std::int64_t number, int width,
                 const char* suffix);

}  // namespace larkspin
