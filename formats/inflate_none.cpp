// inflate_zlib in a build without zlib (a cross build): compressed states are refused.
#include "formats/state_container.h"

namespace formats {

bool inflate_zlib(std::span<const std::uint8_t>, std::size_t, std::vector<std::uint8_t>&, std::string& error) {
    error = "a compressed state needs zlib, which this build lacks";
    return false;
}

}  // namespace formats
