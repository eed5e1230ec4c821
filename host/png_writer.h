// Screenshots: writes a frame of XRGB8888 pixel words as an 8-bit RGB PNG
// file (the X byte is dropped), through libpng.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Writes width x height pixels, rows packed, to path. On failure returns
// false with the reason in error.
bool write_png(const std::string& path, const std::uint32_t* pixels, unsigned width, unsigned height,
               std::string& error);

}  // namespace host
