// The views' texts are written without printf; they must come out byte for
// byte as snprintf would write them, cut to the buffer the same way.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "gfx/label.h"

namespace larkspin {
namespace {

// Runs write_label and snprintf side by side over each mix of format, number and buffer size, and
// compares the raw bytes. A row of the table pairs write_label's prefix, width and suffix with the
// printf format that means the same, so a new row must keep the two in step.
TEST(WriteLabel, WritesWhatSnprintfWrites) {
    struct Format {
        const char* prefix;
        int width;
        const char* suffix;
        const char* printf_format;
    };
    const Format formats[] = {
        {"P", 0, "", "P%lld"},
        {"GEMS ", 2, "", "GEMS %02lld"},
        {"P", 0, " WINS!", "P%lld WINS!"},
        {"NEXT ROUND IN ", 0, "", "NEXT ROUND IN %lld"},
        {"BACK IN ", 0, "", "BACK IN %lld"},
        {"", 5, "", "%05lld"},
    };
    // INT64_MIN is the hard one: its magnitude doesn't fit in a signed 64-bit integer, so plainly
    // negating it to get at the digits would overflow.
    const std::int64_t numbers[] = {0,   1,   5,    9,     10,      20,          99,         100,      -1,
                                    -5,  -9,  -10,  -99,   12345,   INT32_MAX,   INT32_MIN,  INT64_MAX, INT64_MIN,
                                    -42, 358, 1000, -1000, 2147483648LL, -2147483649LL};
    for (const Format& f : formats) {
        for (const std::int64_t n : numbers) {
            for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{16},
                                           std::size_t{24}}) {
                char expected[32], written[32];
                // Both buffers start with the same filler, so comparing the full 32 bytes also
                // catches a byte written after the terminator or past `size`.
                std::memset(expected, '#', sizeof expected);
                std::memset(written, '#', sizeof written);
                std::snprintf(expected, size, f.printf_format, static_cast<long long>(n));
                write_label(written, size, f.prefix, n, f.width, f.suffix);
                ASSERT_EQ(std::memcmp(expected, written, sizeof expected), 0)
                    << f.printf_format << " with " << n << " in " << size << " bytes: \"" << expected << "\" vs \""
                    << written << "\"";
            }
        }
    }
}

}  // namespace
}  // namespace larkspin
