// The simulator's log: one line per event, with the time of day, to stderr or a file.
#pragma once

#include <cstdio>
#include <string>

namespace corvane::sim {

class Log {
public:
    // Writes to `stream` and flushes every line; the caller keeps ownership.
    explicit Log(std::FILE* stream) : stream_(stream) {}

    void Line(const std::string& text);

private:
    std::FILE* stream_;
};

}  // namespace corvane::sim
