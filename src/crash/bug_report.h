// The text of a bug report and the bug-report file that collects them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "crash/crash_report.h"

namespace corvane::crash {

// Every report in the file starts with this field.
inline constexpr std::string_view kFirstHeaderField = "date/time";

// Header fields (name padded to a column, ": ", value), then the sections,
// then the stack trace of the failing thread.
std::string FormatBugReport(const CrashException& exception);

// Appends `report` to the file, separated from the reports before it by a
// blank line. When the file would grow beyond `maxBytes`, the oldest reports
// are dropped; a single report longer than that is cut. The file is written
// anew as a private file (platform::ReplaceFileContents). Folders are not
// created; a path that is not absolute (a bare name, relative to whatever
// the current folder is) is never written. False when the file is not
// written.
bool AppendBugReport(const std::string& path, const std::string& report, std::size_t maxBytes);

}  // namespace corvane::crash
