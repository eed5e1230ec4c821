/*
 * Checks the text and level that log_message passes to the frontend's callback, and its output on
 * standard error when core.log_printf is null; the tests share that pointer, so those that set it
 * clear it again.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/context.h"
#include "core/log.h"

namespace larkspin {
namespace {

std::string logged;
retro_log_level logged_level;

// Stands in for the frontend's logger and keeps only the latest message. Its buffer is well above
// 255 bytes, so any cut seen comes from log_message.
void capture(retro_log_level level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logged_level = level;
    logged = text;
}

TEST(LogMessage, GoesThroughTheFrontendWithThePrefix) {
    core.log_printf = capture;
    log_message(RETRO_LOG_WARN, "round %d of %s", 3, "five");
    EXPECT_EQ(logged, "[larkspin] round 3 of five\n");
    EXPECT_EQ(logged_level, RETRO_LOG_WARN);
    core.log_printf = nullptr;
}

// The limit covers the formatted message alone: prefix and newline come on top, giving 11 + 255 +
// 1 = 267 bytes.
TEST(LogMessage, CutsLongMessagesTo255Bytes) {
    core.log_printf = capture;
    const std::string long_text(300, 'x');
    log_message(RETRO_LOG_ERROR, "%s", long_text.c_str());
    EXPECT_EQ(logged, "[larkspin] " + std::string(255, 'x') + "\n");
    core.log_printf = nullptr;
}

TEST(LogMessage, FallsBackToStandardErrorWithoutTheLevel) {
    core.log_printf = nullptr;
    ::testing::internal::CaptureStderr();
    log_message(RETRO_LOG_ERROR, "the pictures are malformed (see stderr)");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[larkspin] the pictures are malformed (see stderr)\n");
}

}  // namespace
}  // namespace larkspin
