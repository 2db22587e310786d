/*
 * Gathers facts about the machine and the process from the Windows API and the system registry.
 * Failed queries give a generic name, an empty result or a missing line instead of an error.
 * LoadedModules is the path half of LoadedModuleAddresses.
 */
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <thread>

#include "platform/crash/system_info.h"
#include "platform/registry/registry.h"
#include "platform/system/user_identity.h"

namespace corvane::platform {
namespace {

// The cast relies on wchar_t being a UTF-16 unit on Windows; the text must end with a null.
std::string FromWide(const wchar_t* text) {
    return Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(text)));
}

}  // namespace

std::string ComputerName() { return LocalHostName(); }

std::string UserName() { return CurrentUserName(); }

std::string OperatingSystem() {
    // The product name as the system itself records it.
    auto registry = CreateSystemRegistry();
    const auto value = registry->ReadValue(RegRoot::LocalMachine,
                                           "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName");
    // The plain name covers both a missing value and one that is not a string.
    return value && value->AsString() ? *value->AsString() : std::string("Windows");
}

std::string ExecutablePath() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that did not fit returns the buffer's full size, so an equal length is rejected
    // rather than passed on cut short.
    return length > 0 && length < path.size() ? FromWide(path.c_str()) : std::string();
}

std::vector<std::pair<std::string, std::uintptr_t>> LoadedModuleAddresses() {
    std::vector<std::pair<std::string, std::uintptr_t>> modules;
    HMODULE handles[1024];
    DWORD needed = 0;
    if (!EnumProcessModules(GetCurrentProcess(), handles, sizeof handles, &needed)) return modules;
    // `needed` is the size for all modules, which may exceed the array; entries past 1024 are left
    // out.
    const DWORD count = std::min<DWORD>(needed / sizeof(HMODULE), 1024);
    for (DWORD i = 0; i < count; ++i) {
        wchar_t path[MAX_PATH] = {};
        if (GetModuleFileNameW(handles[i], path, MAX_PATH) > 0) {
            modules.emplace_back(FromWide(path), reinterpret_cast<std::uintptr_t>(handles[i]));  // a module's handle is its address
        }
    }
    return modules;
}

std::vector<std::string> LoadedModules() {
    std::vector<std::string> modules;
    for (auto& [path, address] : LoadedModuleAddresses()) modules.push_back(std::move(path));
    return modules;
}

std::string HardwareSummary() {
    std::string out = "processors: " + std::to_string(std::thread::hardware_concurrency()) + "\n";
    MEMORYSTATUSEX memory{};
    // The call fails unless the structure's size is set first.
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory)) {
        out += "physical memory: " + std::to_string(memory.ullTotalPhys / (1024 * 1024)) + " MB\n";
    }
    return out;
}

}  // namespace corvane::platform
