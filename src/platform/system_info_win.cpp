/*
 * Gets the computer and user names from the wide Windows calls, through FromWide into UTF-8, and
 * the system's name from the registry.
 */
#include <windows.h>

#include "platform/registry.h"
#include "platform/system_info.h"

namespace corvane::platform {
namespace {

// wchar_t has 16 bits on Windows, so the text can be taken as UTF-16 units. It is read up to its
// first null and must have one.
std::string FromWide(const wchar_t* text) {
    return Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(text)));
}

}  // namespace

std::string ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &size) ? FromWide(name) : std::string();
}

std::string UserName() {
    wchar_t name[257] = {};
    DWORD size = 257;
    return GetUserNameW(name, &size) ? FromWide(name) : std::string();
}

std::string OperatingSystem() {
    // The product name as the system itself records it.
    auto registry = CreateSystemRegistry();
    const auto value = registry->ReadValue(RegRoot::LocalMachine,
                                           "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName");
    // A value that is missing, or that AsString does not give as text, leaves the plain "Windows".
    return value && value->AsString() ? *value->AsString() : std::string("Windows");
}

}  // namespace corvane::platform
