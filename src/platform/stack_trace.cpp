/*
 * Captures the stack without a depth limit, leaves out its own frame and numbers the remaining
 * ones from 0.
 */
#include "platform/stack_trace.h"

#include <boost/stacktrace.hpp>
#include <sstream>

namespace corvane::platform {

std::string CurrentStackTrace(int skip) {
    // One more frame for this function itself.
    const boost::stacktrace::stacktrace trace(static_cast<std::size_t>(skip) + 1, static_cast<std::size_t>(-1));
    std::ostringstream out;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        // Pads one-digit numbers so that " #9" and "#10" line up.
        out << (i < 10 ? " #" : "#") << i << ' ' << trace[i] << '\n';
    }
    return out.str();
}

}  // namespace corvane::platform
