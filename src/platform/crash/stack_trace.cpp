/*
 * Splits a stack trace into two steps: CaptureStack collects raw addresses through
 * Boost.Stacktrace, and FormatStack turns them into text as it streams each frame.
 */
#include "platform/crash/stack_trace.h"

#include <boost/stacktrace.hpp>
#include <sstream>

namespace corvane::platform {

std::vector<std::uintptr_t> CaptureStack(int skip) {
    // One more frame for this function itself.
    const boost::stacktrace::stacktrace trace(static_cast<std::size_t>(skip) + 1, static_cast<std::size_t>(-1));
    std::vector<std::uintptr_t> frames;
    frames.reserve(trace.size());
    for (const boost::stacktrace::frame& frame : trace) {
        frames.push_back(reinterpret_cast<std::uintptr_t>(frame.address()));
    }
    return frames;
}

std::string FormatStack(const std::vector<std::uintptr_t>& frames) {
    std::ostringstream out;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const boost::stacktrace::frame frame(reinterpret_cast<boost::stacktrace::frame::native_frame_ptr_t>(frames[i]));
        // The extra space lines up one-digit and two-digit numbers: " #9" above "#10".
        out << (i < 10 ? " #" : "#") << i << ' ' << frame << '\n';
    }
    return out.str();
}

// The added frame hides this function from the trace.
std::string CurrentStackTrace(int skip) { return FormatStack(CaptureStack(skip + 1)); }

}  // namespace corvane::platform
