// The second-generation library's daily trace file.
//
// Lines go to "<roaming app data>/Brenmoor/ErrorLog/dlltrace_DD.log", DD the
// day of the month, so at most 31 files exist and each is reused month after
// month. A line is "HH:NN:SS:ZZZ: " + message + line end. The file is opened
// for appending for every line and closed again; any failure drops the line.
// A file never grows past kMaxTraceFileBytes: the line that would take it
// further starts it afresh. Folders the log creates are its owner's only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/system/local_time.h"

namespace corvane::transport {

inline constexpr char kTraceMutexName[] = "VX_DLL_LOG_FILE";

// The largest size of one trace file (31 files at the most).
inline constexpr std::uintmax_t kMaxTraceFileBytes = 1 << 20;

class TraceLog {
public:
    using FolderSource = std::function<std::string()>;  // the roaming app-data folder
    using TimeSource = std::function<platform::LocalTime()>;
    using Pause = std::function<void(int milliseconds)>;

    // `mutexName` and `mutexWaitMs` order the open and close lines; tests
    // use a name of their own.
    TraceLog(FolderSource folder, TimeSource time, Pause pause, std::string mutexName = kTraceMutexName,
             int mutexWaitMs = 5000);

    // The system's folder, clock and sleep.
    static std::shared_ptr<TraceLog> System();

    // Open and close lines: ordered across processes by the named mutex,
    // waited for at most 5000 ms (the line is dropped without it); a failed
    // write pauses 100 ms. On POSIX the mutex's lock file lives in the trace
    // folder, which only the user can write, and is refused unless the user
    // owns it.
    void WriteOrdered(const std::string& message);

    // Error lines: written without the named mutex.
    void Write(const std::string& message);

    // "dlltrace_07.log" for the 7th.
    static std::string FileName(int dayOfMonth);
    // "HH:NN:SS:ZZZ: message\n".
    static std::string FormatLine(const platform::LocalTime& time, const std::string& message);
    // The folder the files go to, with a trailing separator; empty when unknown.
    std::string Folder() const;

private:
    // The folder, created when missing; empty when it cannot be.
    std::string MakeFolder() const;
    bool Append(const std::string& message);

    FolderSource folder_;
    TimeSource time_;
    Pause pause_;
    std::string mutexName_;
    int mutexWaitMs_;
    std::mutex writeMutex_;  // keeps lines of one process whole
};

}  // namespace corvane::transport
