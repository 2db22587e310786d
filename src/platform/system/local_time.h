// The wall-clock time, for time stamps in log lines and files.
#pragma once

namespace corvane::platform {

struct LocalTime {
    int year = 0;
    int month = 0;   // 1 to 12
    int day = 0;     // 1 to 31
    int hour = 0;    // 0 to 23
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

LocalTime LocalTimeNow();
// The same in Coordinated Universal Time.
LocalTime UtcTimeNow();

}  // namespace corvane::platform
