#include "transport/trace_log.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/system/named_mutex.h"
#include "platform/system/private_files.h"
#include "platform/system/user_folders.h"

namespace corvane::transport {
namespace {

constexpr int kFailurePauseMs = 100;

std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return text;
}

}  // namespace

TraceLog::TraceLog(FolderSource folder, TimeSource time, Pause pause, std::string mutexName, int mutexWaitMs)
    : folder_(std::move(folder)),
      time_(std::move(time)),
      pause_(std::move(pause)),
      mutexName_(std::move(mutexName)),
      mutexWaitMs_(mutexWaitMs) {}

std::shared_ptr<TraceLog> TraceLog::System() {
    return std::make_shared<TraceLog>(platform::RoamingAppDataFolder, platform::LocalTimeNow, [](int milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    });
}

std::string TraceLog::FileName(int dayOfMonth) { return "dlltrace_" + TwoDigits(dayOfMonth) + ".log"; }

std::string TraceLog::FormatLine(const platform::LocalTime& time, const std::string& message) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d:%03d: ", time.hour, time.minute, time.second,
                  time.millisecond);
    return stamp + message + "\n";
}

std::string TraceLog::Folder() const {
    const std::string base = folder_();
    if (base.empty()) return {};
    const std::filesystem::path folder = std::filesystem::path(base) / "Brenmoor" / "ErrorLog";
    return (folder / "").string();
}

std::string TraceLog::MakeFolder() const {
    const std::string folder = Folder();
    if (folder.empty()) return {};
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path errorLog = fs::path(folder).parent_path();  // without the trailing separator
    const fs::path brenmoor = errorLog.parent_path();
    fs::create_directories(brenmoor.parent_path(), ec);
    if (ec) return {};
    // The program's own folders are made for the user alone.
    for (const fs::path& own : {brenmoor, errorLog}) {
        if (fs::create_directory(own, ec)) fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace, ec);
        if (ec) return {};
    }
    return folder;
}

bool TraceLog::Append(const std::string& message) {
    // The time is taken when the line is built.
    const platform::LocalTime now = time_();
    std::string line = FormatLine(now, message);
    const std::string folder = MakeFolder();
    if (folder.empty()) return false;
    const std::string path = folder + FileName(now.day);
    std::lock_guard lock(writeMutex_);
    // A file that this line would take past the bound starts afresh, saying so.
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    const bool restart = !sizeError && size + line.size() > kMaxTraceFileBytes;
    if (restart) {
        line = FormatLine(now, "Trace file restarted: it had reached " + std::to_string(size) + " bytes") + line;
    }
    std::FILE* file = platform::OpenPrivateFile(path, restart);  // the user's alone, never through a link
    if (file == nullptr) return false;
    // One write of the whole line, so that appends of other processes do not
    // cut into it.
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    return std::fclose(file) == 0 && written;
}

void TraceLog::WriteOrdered(const std::string& message) {
    // The lock file goes into the trace folder: made first.
    const std::string folder = MakeFolder();
    if (folder.empty()) {
        pause_(kFailurePauseMs);
        return;
    }
    const auto mutex = platform::AcquireNamedMutex(mutexName_, folder, mutexWaitMs_);
    if (!mutex) return;
    if (!Append(message)) pause_(kFailurePauseMs);
}

void TraceLog::Write(const std::string& message) { Append(message); }

}  // namespace corvane::transport
