/*
 * Reads the clock once with gettimeofday and splits that single reading into calendar fields, in
 * UTC or local time.
 */
#include "platform/system/local_time.h"

#include <sys/time.h>

#include <ctime>

namespace corvane::platform {

namespace {

LocalTime Now(bool utc) {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    const std::time_t seconds = now.tv_sec;
    std::tm parts{};
    if (utc) {
        ::gmtime_r(&seconds, &parts);
    } else {
        ::localtime_r(&seconds, &parts);
    }
    LocalTime local;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and month 1.
    local.year = parts.tm_year + 1900;
    local.month = parts.tm_mon + 1;
    local.day = parts.tm_mday;
    local.hour = parts.tm_hour;
    local.minute = parts.tm_min;
    local.second = parts.tm_sec;
    local.millisecond = static_cast<int>(now.tv_usec / 1000);
    return local;
}

}  // namespace

LocalTime LocalTimeNow() { return Now(false); }

LocalTime UtcTimeNow() { return Now(true); }

}  // namespace corvane::platform
