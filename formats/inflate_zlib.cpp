// inflate_zlib through zlib, with a hard cap on what one stream may give.
#include <zlib.h>

#include <algorithm>

#include "formats/state_container.h"

namespace formats {

// Inflates the whole stream in one call and appends it to out; what out held before stays. On a
// refusal after the start, out may keep up to limit bytes of partial output, so callers go by the
// return value.
bool inflate_zlib(std::span<const std::uint8_t> data, std::size_t limit, std::vector<std::uint8_t>& out,
                  std::string& error) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        error = "zlib cannot start inflating";
        return false;
    }
    const std::size_t start = out.size();
    out.resize(start + limit + 1);  // one byte more than allowed shows a stream that gives too much
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data() + start;
    z.avail_out = static_cast<uInt>(limit + 1);
    const int result = inflate(&z, Z_FINISH);
    // With a limit of 100, a stream of 100 bytes leaves avail_out at 1 and gives 100; a longer one
    // leaves 0 and gives 101.
    const std::size_t produced = limit + 1 - z.avail_out;
    const std::size_t left_in = z.avail_in;
    const std::string message = z.msg != nullptr ? z.msg : "";
    inflateEnd(&z);
    out.resize(start + std::min(produced, limit));
    // Tested first, since a stream stopped by the full buffer would otherwise be reported as cut
    // short.
    if (produced > limit) {
        error = "it inflates past " + std::to_string(limit) + " bytes";
    } else if (result == Z_DATA_ERROR || result == Z_NEED_DICT) {
        error = "not a zlib stream (" + (message.empty() ? std::string("bad data") : message) + ")";
    } else if (result != Z_STREAM_END) {
        error = "the zlib stream is cut short";
    } else if (left_in != 0) {
        error = "bytes follow the zlib stream";
    } else {
        return true;
    }
    return false;
}

}  // namespace formats
