// Helpers shared by the tests that drive the built libraries.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "transport/library_loader.h"
#include "transport/loopback_peer.h"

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

// What a connection ended for too much unread input says.
inline constexpr char kUnreadLimitError[] = "Connection ended: more than 1048576 bytes received and not read";

// The peer sends `block` over and over (64 MB at the most, far more than the
// library's limit) while nobody reads; true when the library ended the
// connection for its unread input (within 10 seconds). The peer's end is
// closed afterwards.
inline bool StreamUntilTheUnreadLimit(LoopbackPeer& peer, const LibraryLoader& lib, std::int32_t handle,
                                      const Bytes& block) {
    std::atomic<bool> ended{false};
    std::thread streamer([&] {
        for (std::size_t sent = 0; sent < (64u << 20) && !ended; sent += block.size()) peer.Send(0, block);
    });
    const bool byLimit = Eventually([&] { return lib.ErrorOf(handle).text == kUnreadLimitError; });
    ended = true;
    peer.Close(0);  // ends a send that waits for room
    streamer.join();
    return byLimit;
}

// Reads everything queued; the number of bytes.
inline std::size_t ReadAllQueued(const LibraryLoader& lib, std::int32_t handle) {
    std::size_t count = 0;
    for (Bytes piece; !(piece = lib.ReadAvailable(handle, 65536)).empty();) count += piece.size();
    return count;
}

#ifdef _WIN32
// The names in the export directory of the DLL file `path` (read from the
// file's PE headers, as objdump -p lists them).
inline std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(image.at(at) | image.at(at + 1) << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    const std::size_t coff = u32(0x3C) + 4;  // after the "PE\0\0" signature
    const std::size_t optional = coff + 20;
    const std::size_t directories = optional + (u16(optional) == 0x20B ? 112 : 96);  // PE32+ or PE32
    const std::uint32_t exportRva = u32(directories);
    if (exportRva == 0) return names;
    const std::size_t sections = optional + u16(coff + 16);
    auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
        for (std::uint32_t i = 0; i < u16(coff + 2); ++i) {
            const std::size_t section = sections + 40 * i;
            const std::uint32_t start = u32(section + 12);
            if (rva >= start && rva < start + u32(section + 8)) return rva - start + u32(section + 20);
        }
        throw std::out_of_range("address outside every section");
    };
    const std::size_t exports = offsetOf(exportRva);
    const std::size_t nameTable = offsetOf(u32(exports + 32));
    for (std::uint32_t i = 0; i < u32(exports + 24); ++i) {
        std::size_t at = offsetOf(u32(nameTable + 4 * i));
        std::string name;
        while (image.at(at) != 0) name.push_back(static_cast<char>(image.at(at++)));
        names.insert(name);
    }
    return names;
}
#else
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
#endif

inline const std::set<std::string>& TenExports() {
    static const std::set<std::string> names{
        "_EthernetGetDLLVersion", "EthernetOpen",    "EthernetOpenLogin",   "EthernetClose",
        "EthernetWrite",          "EthernetRead",    "EthernetFlush",       "EthernetSetPortType",
        "EthernetLastError",      "EthernetReceiveCallback"};
    return names;
}

}  // namespace corvane::transport::testing
