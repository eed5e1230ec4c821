/*
 * Formats a message printf-style and sends it to the frontend's logger, or to stderr without one.
 */
#include "core/log.h"

#include <cstdarg>
#include <cstdio>

#include "core/context.h"

namespace larkspin {

void log_message(retro_log_level level, const char* format, ...) {
    char buffer[log_buffer_size];
    va_list args;
    va_start(args, format);
    // Longer text is cut to log_buffer_size - 1 characters.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (core.log_printf != nullptr) {
        core.log_printf(level, "[larkspin] %s\n", buffer);
    } else {
        std::fprintf(stderr, "[larkspin] %s\n", buffer);
    }
}

}  // namespace larkspin
