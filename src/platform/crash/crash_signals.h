// Fatal faults of the process (access violations, illegal instructions,
// arithmetic faults, aborts): a short report is added to the bug-report file,
// then the process ends with the fault's default outcome.
//
// The report is prepared in advance, as text. The handler only fills in the
// time, the fault's name and two addresses, and writes the file with the
// system calls that a signal handler may make: no allocation, no lock, no
// formatting library, no stack walk. So a fault anywhere, inside the
// allocator too, always ends the process.
#pragma once

#include <cstddef>
#include <string>

namespace corvane::platform {

// Bytes of a prepared report that the handler replaces by their values.
inline constexpr char kFaultTime = '\x01';         // local time, "yyyy-MM-dd, HH:mm:ss, zzzms"
inline constexpr char kFaultName = '\x02';         // "SIGSEGV", "EXCEPTION_ACCESS_VIOLATION", ...
inline constexpr char kFaultAddress = '\x03';      // the address the fault concerns, "0x..."
inline constexpr char kFaultInstruction = '\x04';  // the faulting instruction's address, "0x..."

struct PreparedFaultReport {
    // The bug-report file, an absolute path; empty: nothing is written.
    std::string file;
    // The report, with the bytes above where their values go.
    std::string text;
    // The file keeps its newest reports within this many bytes; each
    // report in the file starts with `reportStart` at the start of a line.
    std::size_t maxBytes = 100000;
    std::string reportStart;
};

// Replaces the prepared report. Not from a signal handler.
void PrepareFatalFaultReport(const PreparedFaultReport& report);

// Installs the handler (false: the system's default again).
void InstallFatalFaultHandler(bool install);

// An exception that ends the program has been reported already: the abort
// that follows writes no second report.
void FatalFaultAlreadyReported();

}  // namespace corvane::platform
