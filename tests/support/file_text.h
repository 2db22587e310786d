// What the tests read back from files.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace corvane::testing {

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// How often `what` occurs in `text` (overlaps counted).
inline int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace corvane::testing
