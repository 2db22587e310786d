// Files that no other local user can plant or change: a folder only its owner
// can enter, and files created there exclusively.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace corvane::platform {

// Creates a new folder with a unique name starting with `prefix` inside
// `parent`, readable and writable by its owner only. The path (with a
// trailing separator) or nothing.
std::optional<std::string> CreatePrivateFolder(const std::string& parent, const std::string& prefix);

// Creates `path`, which must not exist yet (not even as a symbolic link), and
// writes `bytes` to it. False, with the reason in `error`, on any failure.
bool WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error = nullptr);

bool FileExists(const std::string& path);
// Deletes a file; false when it cannot be deleted (for example while loaded).
bool DeleteFileAt(const std::string& path);
// Deletes an empty folder.
bool DeleteFolder(const std::string& path);

// The path separator of the platform.
char PathSeparator();

}  // namespace corvane::platform
