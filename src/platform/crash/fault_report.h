// The text work of the fatal-fault handlers, on buffers the handler owns:
// nothing here allocates, locks or calls a library that might.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crash/crash_signals.h"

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

// A prepared report and the room a handler works in, both made in advance.
class FaultReportText {
public:
    FaultReportText(const PreparedFaultReport& report, std::int64_t utcOffsetSeconds);

    // The new report with the facts filled in (the time from seconds since
    // 1970 UTC), in the room made for it.
    std::string_view Fill(const char* name, std::uintptr_t address, std::uintptr_t instruction,
                          std::int64_t utcSeconds, int milliseconds);
    // The room for the file's newest part, at most the file's limit.
    std::span<char> Room() { return {existing_.get(), maxBytes_}; }
    // Of the `length` bytes read into Room() (`cut`: from the middle of a
    // longer file), what stays in the file before the new report of `added`
    // bytes: whole reports, the newest, within the limit.
    std::string_view Kept(std::size_t length, bool cut, std::size_t added) const;
    // The new report as it goes into the file: cut to the limit.
    std::string_view Added(std::string_view report) const { return report.substr(0, maxBytes_); }

private:
    std::string text_;
    std::string reportStart_;
    std::size_t maxBytes_;
    std::int64_t utcOffset_;
    // Not filled in advance: its pages take memory only when a fault uses
    // them (the room is as large as the file may grow, and reports prepared
    // earlier are kept).
    std::unique_ptr<char[]> existing_;
    std::vector<char> report_;
};

}  // namespace corvane::platform::detail
