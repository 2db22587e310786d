/*
 * Asks Windows for the current time as a SYSTEMTIME, in UTC or local time, and copies it into
 * LocalTime.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/system/local_time.h"

namespace corvane::platform {

namespace {

LocalTime Now(bool utc) {
    SYSTEMTIME now{};
    if (utc) {
        GetSystemTime(&now);
    } else {
        GetLocalTime(&now);
    }
    LocalTime local;
    // SYSTEMTIME already holds the full year and months from 1, so nothing is shifted here.
    local.year = now.wYear;
    local.month = now.wMonth;
    local.day = now.wDay;
    local.hour = now.wHour;
    local.minute = now.wMinute;
    local.second = now.wSecond;
    local.millisecond = now.wMilliseconds;
    return local;
}

}  // namespace

LocalTime LocalTimeNow() { return Now(false); }

LocalTime UtcTimeNow() { return Now(true); }

}  // namespace corvane::platform
