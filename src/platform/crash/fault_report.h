// The text work of the fatal-fault handlers, on buffers the handler owns:
// nothing here allocates, locks or calls a library that might.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane::platform::detail {

struct FaultFacts {
    const char* name = "";
    std::uintptr_t address = 0;
    std::uintptr_t instruction = 0;
    std::int64_t localSeconds = 0;  // seconds since 1970-01-01 00:00 in local time
    int milliseconds = 0;
};

// Writes `text` with its fault bytes replaced by the facts into `out`;
// returns the length written (at most `capacity`).
std::size_t FillFaultReport(std::string_view text, const FaultFacts& facts, char* out, std::size_t capacity);

// Of the file's reports in `existing`, where to keep them from so that they
// and a new report of `added` bytes fit into `maxBytes`: the start of the
// oldest report that may stay (each report begins with `reportStart` at a
// line's start), or existing.size() when none may.
std::size_t KeepFrom(std::string_view existing, std::size_t added, std::size_t maxBytes, std::string_view reportStart);

}  // namespace corvane::platform::detail
