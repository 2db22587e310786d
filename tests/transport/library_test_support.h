// Helpers shared by the tests that drive the built libraries.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "transport/library_loader.h"

namespace corvane::transport::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Reads until `count` bytes have come or 10 seconds have passed; returns them.
inline Bytes ReadAtLeast(const LibraryLoader& lib, std::int32_t handle, std::size_t count,
                         std::uint32_t pieceSize = 4096) {
    Bytes all;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (all.size() < count && std::chrono::steady_clock::now() < limit) {
        const Bytes piece = lib.ReadAvailable(handle, pieceSize);
        all.insert(all.end(), piece.begin(), piece.end());
        if (piece.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return all;
}

// Waits until `condition` holds or 10 seconds have passed.
template <typename Condition>
bool Eventually(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The dynamic symbols that `path` defines, as nm lists them.
inline std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const auto space = text.rfind(' ');
        names.insert(space == std::string::npos ? text : text.substr(space + 1));
    }
    ::pclose(pipe);
    return names;
}

inline const std::set<std::string>& TenExports() {
    static const std::set<std::string> names{
        "_EthernetGetDLLVersion", "EthernetOpen",    "EthernetOpenLogin",   "EthernetClose",
        "EthernetWrite",          "EthernetRead",    "EthernetFlush",       "EthernetSetPortType",
        "EthernetLastError",      "EthernetReceiveCallback"};
    return names;
}

}  // namespace corvane::transport::testing
