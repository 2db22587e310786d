#include "crash/bug_report.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/registry/special_folders.h"
#include "platform/system/private_files.h"

namespace corvane::crash {
namespace {

constexpr std::size_t kNameColumn = 22;

std::string Field(const std::string& name, const std::string& value) {
    std::string line = name;
    if (line.size() < kNameColumn) line.append(kNameColumn - line.size(), ' ');
    line += ": ";
    // A value of several lines continues below the value column.
    for (char c : value) {
        line.push_back(c);
        if (c == '\n') line.append(kNameColumn + 2, ' ');
    }
    line.push_back('\n');
    return line;
}

// The reports of a file's text, each starting at a "date/time" line.
std::vector<std::string> SplitReports(const std::string& text) {
    std::vector<std::string> reports;
    const std::string marker = "\n" + std::string(kFirstHeaderField);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = text.find(marker, start + 1);
        if (next == std::string::npos) {
            reports.push_back(text.substr(start));
            break;
        }
        reports.push_back(text.substr(start, next + 1 - start));
        start = next + 1;
    }
    return reports;
}

}  // namespace

std::string FormatBugReport(const CrashException& exception) {
    std::string out;
    for (const auto& [name, value] : exception.header) out += Field(name, value);
    for (const auto& [name, value] : exception.sections) {
        out += "\n" + name + ":\n" + value;
        if (value.empty() || value.back() != '\n') out.push_back('\n');
    }
    if (!exception.stackTrace.empty()) {
        out += exception.frozen ? "\nwatchdog thread:\n" : "\nfailing thread:\n";
        out += exception.stackTrace;
        if (out.back() != '\n') out.push_back('\n');
    }
    return out;
}

bool AppendBugReport(const std::string& path, const std::string& report, std::size_t maxBytes) {
    const auto file = platform::Utf8Path(path);
    if (!file.is_absolute()) return false;
    std::string existing;
    std::error_code ec;
    // The reports there are, in a file of its own: a link in its place is
    // never read through (it is replaced).
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            existing = text.str();
        }
    }
    std::vector<std::string> reports = SplitReports(existing);
    std::string added = report;
    if (added.empty() || added.back() != '\n') added.push_back('\n');
    added.push_back('\n');  // the blank line between reports
    if (added.size() > maxBytes) added.resize(maxBytes);

    std::size_t total = added.size();
    for (const std::string& r : reports) total += r.size();
    std::size_t drop = 0;
    while (total > maxBytes && drop < reports.size()) total -= reports[drop++].size();

    std::string text;
    for (std::size_t i = drop; i < reports.size(); ++i) text += reports[i];
    text += added;
    // A private file of its own, renamed into place. On a full disk the file
    // as it was stays, and no half-written copy takes the room the next
    // report could use.
    return platform::ReplaceFileContents(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace corvane::crash
