// A file opened for reading only, straight through the system's calls: no
// stream, no locale, no buffer of its own (the start-up reads the whole
// executable through one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane::platform {

class ReadOnlyFile {
public:
    // Null when `path` (UTF-8) cannot be opened.
    static std::unique_ptr<ReadOnlyFile> Open(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // The file's size in bytes; negative when it cannot be told.
    std::int64_t Size() const;
    // Fills `buffer` with the `size` bytes at `offset`. False when the file
    // cannot be read there or ends before them.
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;

private:
    explicit ReadOnlyFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

}  // namespace corvane::platform
