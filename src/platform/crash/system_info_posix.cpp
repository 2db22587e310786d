/*
 * Gathers facts about the machine and the process from uname, /proc, the dynamic linker and
 * sysconf. When one of these system queries fails, the answer is shorter, generic or empty rather
 * than an error. LoadedModules is the path half of LoadedModuleAddresses, which relies on
 * ExecutablePath to name the main program.
 */
#include <link.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "platform/crash/system_info.h"
#include "platform/system/user_identity.h"

namespace corvane::platform {

std::string ComputerName() { return LocalHostName(); }

std::string UserName() { return CurrentUserName(); }

std::string OperatingSystem() {
    utsname info{};
    if (uname(&info) != 0) return "POSIX";
    return std::string(info.sysname) + " " + info.release + " " + info.machine;
}

std::string ExecutablePath() {
    char self[4096] = {};
    // readlink adds no terminator, so the returned length marks the end.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    return length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string();
}

std::vector<std::pair<std::string, std::uintptr_t>> LoadedModuleAddresses() {
    std::vector<std::pair<std::string, std::uintptr_t>> modules;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* list = static_cast<std::vector<std::pair<std::string, std::uintptr_t>>*>(data);
            // The main program comes first and has no name, so its path is looked up. Later
            // nameless entries stay empty and are erased below.
            const bool self = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
            list->emplace_back(self && list->empty() ? ExecutablePath() : std::string(self ? "" : info->dlpi_name),
                               static_cast<std::uintptr_t>(info->dlpi_addr));
            // Any other value would stop the iteration.
            return 0;
        },
        &modules);
    std::erase_if(modules, [](const auto& module) { return module.first.empty(); });
    return modules;
}

std::vector<std::string> LoadedModules() {
    std::vector<std::string> modules;
    for (auto& [path, address] : LoadedModuleAddresses()) modules.push_back(std::move(path));
    return modules;
}

std::string HardwareSummary() {
    std::string out = "processors: " + std::to_string(std::thread::hardware_concurrency()) + "\n";
    std::ifstream cpu("/proc/cpuinfo");
    for (std::string line; std::getline(cpu, line);) {
        if (line.rfind("model name", 0) == 0) {
            out += "processor: " + line.substr(line.find(':') + 2) + "\n";
            // The model name is repeated for each logical processor; the first is enough.
            break;
        }
    }
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 for a value it cannot tell. 4194304 pages of 4096 bytes give 16384 MB.
    if (pages > 0 && pageSize > 0) {
        out += "physical memory: " +
               std::to_string(static_cast<long long>(pages) * pageSize / (1024 * 1024)) + " MB\n";
    }
    return out;
}

}  // namespace corvane::platform
