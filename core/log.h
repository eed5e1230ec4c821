// The core's one log function: "[larkspin] <message>\n" through the frontend's
// log interface, or on standard error when there is none.
#pragma once

#include <libretro.h>

namespace larkspin {

inline constexpr int log_buffer_size = 256;  // longer messages are cut to 255 bytes

void log_message(retro_log_level level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace larkspin
