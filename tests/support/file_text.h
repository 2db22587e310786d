// What the tests read back from files.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file's lines. With `atLeast`, read again until it holds that many (a
// line written by another process just now, such as a simulator's log of
// the last command it received) or for at most three seconds.
inline std::vector<std::string> ReadLines(const std::filesystem::path& path, std::size_t atLeast = 0) {
    std::vector<std::string> lines;
    for (int look = 0; look < 300; ++look) {
        lines.clear();
        std::ifstream file(path);
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        if (lines.size() >= atLeast) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
}

// How often `what` occurs in `text` (overlaps counted).
inline int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace corvane::testing
