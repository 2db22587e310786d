// The crash reporter's stack traces: the return addresses of the calling
// thread, and their text with the names the loaded modules' symbols give.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/crash/stack_trace.h"

namespace corvane::platform {
namespace {

TEST(StackTrace, FramesAreTheCallersAndTheirTextNamesWhatTheModulesExport) {
    const std::vector<std::uintptr_t> frames = CaptureStack();
    ASSERT_GE(frames.size(), 3u);  // this test, GoogleTest's runner, main and the C library's start
    // The same call path gives the same addresses.
    const std::vector<std::uintptr_t> again = CaptureStack();
    ASSERT_EQ(frames.size(), again.size());
    EXPECT_EQ(std::vector<std::uintptr_t>(frames.begin() + 1, frames.end()),
              std::vector<std::uintptr_t>(again.begin() + 1, again.end()));

    const std::string text = FormatStack(frames);
    EXPECT_EQ(text.rfind(" #0 ", 0), 0u) << text;
    EXPECT_NE(text.find("\n #1 "), std::string::npos) << text;
#ifdef __linux__
    // The C library exports the function that calls main: its frame is named.
    EXPECT_NE(text.find("__libc_start"), std::string::npos) << text;
#endif
}

}  // namespace
}  // namespace corvane::platform
