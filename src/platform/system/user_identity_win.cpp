/*
 * Asks Windows for the user and computer names in wide form and returns them as UTF-8, empty on
 * failure.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/system/user_identity.h"
#include "platform/system/win_text.h"

namespace corvane::platform {

std::string CurrentUserName() {
    wchar_t name[257] = {};
    // The size counts the terminating null: 256 characters and one more.
    DWORD size = 257;
    return ::GetUserNameW(name, &size) ? WideToUtf8(name) : std::string();
}

std::string LocalHostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return ::GetComputerNameW(name, &size) ? WideToUtf8(name) : std::string();
}

}  // namespace corvane::platform
