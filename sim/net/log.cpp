/*
 * Writes a line with the local time to the millisecond and flushes it at once, so that it is in
 * the file even if the process dies right after.
 */
#include "sim/net/log.h"

#include <chrono>
#include <ctime>

namespace corvane::sim {

void Log::Line(const std::string& text) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // For example, 1700000000007 % 1000 is 7, printed as "007".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    std::fprintf(stream_, "%02d:%02d:%02d.%03d %s\n", local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<int>(millis), text.c_str());
    std::fflush(stream_);
}

}  // namespace corvane::sim
