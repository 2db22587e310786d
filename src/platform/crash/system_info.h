// Facts about the machine for bug reports.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::platform {

std::string ComputerName();
std::string UserName();
std::string OperatingSystem();
// The running program's file; empty when the system cannot tell.
std::string ExecutablePath();
// The executable and the shared libraries loaded into the process, by path.
std::vector<std::string> LoadedModules();
// The same with the address each is loaded at (to place an instruction's
// address in its module).
std::vector<std::pair<std::string, std::uintptr_t>> LoadedModuleAddresses();
// Processor and memory, one fact per line.
std::string HardwareSummary();

}  // namespace corvane::platform
