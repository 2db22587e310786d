/*
 * Does the console work through Win32 handles and modes. Hidden input switches echo off on the
 * input handle while the C++ stream reads the line, and a window program can be joined to its
 * parent's console by reopening the C output streams on it.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <io.h>

#include "platform/system/console.h"

#include <cstdio>
#include <iostream>

namespace corvane::platform {

bool IsTerminal(StdStream stream) {
    const DWORD which = stream == StdStream::kIn ? STD_INPUT_HANDLE : stream == StdStream::kOut ? STD_OUTPUT_HANDLE
                                                                                              : STD_ERROR_HANDLE;
    DWORD mode = 0;
    // GetConsoleMode succeeds on console handles alone, so a file or pipe gives false.
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (GetConsoleMode(in, &saved) == 0) return std::nullopt;
    std::cerr << prompt << std::flush;
    SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    // The saved mode returns before the result is checked, so a failed read leaves echo on as it
    // was.
    SetConsoleMode(in, saved);
    // With echo off the user's Enter does not show, so the line break is written here.
    std::cerr << '\n';
    if (!got) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> SecretFileProblem(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    // A missing file gives INVALID_FILE_ATTRIBUTES, which has every bit set and would otherwise
    // look like a folder.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "it is no regular file";
    }
    return std::nullopt;
}

void UseParentConsoleForOutput() {
    // Redirected already (corvane --version > file): keep it.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) return;
    if (AttachConsole(ATTACH_PARENT_PROCESS) == 0) return;  // started from Explorer: nowhere to write
    FILE* ignored = nullptr;
    // Attaching does not redirect the C streams by itself; they must be reopened on the console's
    // output.
    freopen_s(&ignored, "CONOUT$", "w", stdout);
    freopen_s(&ignored, "CONOUT$", "w", stderr);
    // Writes tried before there was a console may have set error flags, and a stream with those
    // set drops all later output.
    std::cout.clear();
    std::cerr.clear();
}

void WriteToStandardErrorNow(const char* text) {
    // The console's Ctrl+C handler runs on a thread of its own: an
    // unbuffered write of the handle is all it does.
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    DWORD length = 0;
    while (text[length] != '\0') ++length;
    DWORD written = 0;
    ::WriteFile(error, text, length, &written, nullptr);
}

}  // namespace corvane::platform
