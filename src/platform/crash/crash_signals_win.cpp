/*
 * Leaves a last report on disk when the process dies of an unhandled exception or an abort.
 * PrepareFatalFaultReport does the allocating work ahead of time and publishes the result through
 * an atomic pointer. InstallFatalFaultHandler hooks the two entry points, OnUnhandled and OnAbort,
 * which both go through Report. Report lets one caller per process through to WriteReport, which
 * rebuilds the file from the older reports worth keeping plus the new one. A fault before any
 * preparation writes nothing.
 */
#include <windows.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/crash/crash_signals.h"
#include "platform/crash/fault_report.h"
#include "platform/registry/registry.h"

namespace corvane::platform {
namespace {

// Copying unit by unit is enough, because wchar_t on Windows holds one UTF-16 code unit.
std::wstring Wide(const std::string& utf8) {
    const std::u16string text = Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

// Everything the handler uses, made before any fault: its buffers too.
struct Prepared {
    // The process id in the temporary name keeps two processes that report into the same file from
    // colliding.
    Prepared(const PreparedFaultReport& report, long long utcOffset)
        : file(Wide(report.file)),
          temp(Wide(report.file + ".fault-" + std::to_string(::GetCurrentProcessId()) + ".tmp")),
          text(report, utcOffset) {}
    std::wstring file;
    std::wstring temp;
    detail::FaultReportText text;
};

std::mutex g_prepareMutex;
std::vector<std::unique_ptr<Prepared>> g_kept;  // a handler may still read an earlier one
std::atomic<Prepared*> g_prepared{nullptr};
// Set by the first fault and never cleared, so a second one, even a fault inside the handler
// itself, writes nothing.
std::atomic<bool> g_entered{false};
std::atomic<bool> g_alreadyReported{false};

const char* ExceptionName(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
        case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
        default: return "EXCEPTION";
    }
}

bool WriteAll(HANDLE file, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so large data goes out in pieces of at most 256 MB.
        const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
        // A successful write of zero bytes counts as failure; otherwise the loop might never end.
        if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

// Only system calls: no heap, no C runtime formatting.
void WriteReport(Prepared& p, const char* name, std::uintptr_t address, std::uintptr_t instruction) {
    if (p.file.empty()) return;
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    // FILETIME counts 100 ns ticks since 1601, split into two 32-bit halves. For 12,345,678 ticks
    // after 1970 the divisions below give 1 second and 1234 % 1000 = 234 ms.
    const unsigned long long ticks = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const long long unixTicks = static_cast<long long>(ticks) - 116444736000000000LL;  // 100 ns since 1970
    const std::string_view report =
        p.text.Fill(name, address, instruction, unixTicks / 10000000, static_cast<int>(unixTicks / 10000 % 1000));

    const std::span<char> room = p.text.Room();
    std::size_t length = 0;
    bool cut = false;
    HANDLE in = ::CreateFileW(p.file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (in != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER size{};
        if (::GetFileSizeEx(in, &size)) {
            // Only the newest part of a file longer than the room is read: with 1500 bytes and
            // room for 1000, reading starts at byte 500. A missing file leaves length at 0, and
            // the new report then stands alone.
            cut = static_cast<unsigned long long>(size.QuadPart) > room.size();
            if (cut) {
                LARGE_INTEGER from{};
                from.QuadPart = size.QuadPart - static_cast<LONGLONG>(room.size());
                ::SetFilePointerEx(in, from, nullptr, FILE_BEGIN);
            }
            DWORD n = 0;
            // A read may return fewer bytes than asked for, so it repeats until the room is full
            // or n is 0 at the end of the file.
            while (length < room.size() &&
                   ::ReadFile(in, room.data() + length, static_cast<DWORD>(room.size() - length), &n, nullptr) && n > 0) {
                length += n;
            }
        }
        ::CloseHandle(in);
    }
    const std::string_view kept = p.text.Kept(length, cut, report.size());
    const std::string_view added = p.text.Added(report);

    // A file of its own (its rights those of the error-log folder), renamed into place.
    HANDLE out = ::CreateFileW(p.temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // CREATE_NEW fails when the temporary name already exists, so nothing found there is
    // overwritten.
    if (out == INVALID_HANDLE_VALUE) return;
    const bool written = WriteAll(out, kept.data(), kept.size()) && WriteAll(out, added.data(), added.size());
    // The old file is replaced only after both writes and the close succeeded. On any failure it
    // stays as it was and the temporary file is deleted.
    if (::CloseHandle(out) && written && ::MoveFileExW(p.temp.c_str(), p.file.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
    ::DeleteFileW(p.temp.c_str());
}

void Report(const char* name, std::uintptr_t address, std::uintptr_t instruction) {
    if (g_entered.exchange(true)) return;
    if (Prepared* prepared = g_prepared.load()) WriteReport(*prepared, name, address, instruction);
}

LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    // For an access violation the second parameter is the data address that was touched; every
    // other code reports 0.
    const std::uintptr_t address =
        record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2
            ? static_cast<std::uintptr_t>(record->ExceptionInformation[1])
            : 0;
    Report(ExceptionName(record->ExceptionCode), address, reinterpret_cast<std::uintptr_t>(record->ExceptionAddress));
    // Lets the system's own handling of the unhandled exception go on after the report.
    return EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int) {
    if (!g_alreadyReported.load()) Report("SIGABRT", 0, 0);
    // With the default action back in place, the raise ends the process instead of coming back
    // here.
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

}  // namespace

void PrepareFatalFaultReport(const PreparedFaultReport& report) {
    TIME_ZONE_INFORMATION zone{};
    const DWORD kind = ::GetTimeZoneInformation(&zone);
    // Bias is in minutes and is what must be added to local time to get UTC, hence the negative
    // factor below: -60 plus a daylight bias of -60 gives -120, so an offset of 7200 seconds. It
    // is fixed here, not read again at the fault.
    const long bias = zone.Bias + (kind == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : 0);
    auto p = std::make_unique<Prepared>(report, -60LL * bias);
    // Serialises preparations only; a handler reads the atomic pointer and never waits for this
    // lock.
    std::lock_guard lock(g_prepareMutex);
    g_prepared.store(p.get());
    g_kept.push_back(std::move(p));
}

void InstallFatalFaultHandler(bool install) {
    if (!install) {
        ::SetUnhandledExceptionFilter(nullptr);
        std::signal(SIGABRT, SIG_DFL);
        return;
    }
    ::SetUnhandledExceptionFilter(OnUnhandled);
    std::signal(SIGABRT, OnAbort);
}

// Silences the abort path only; OnUnhandled does not look at this flag.
void FatalFaultAlreadyReported() { g_alreadyReported.store(true); }

}  // namespace corvane::platform
