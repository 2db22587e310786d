// Folder creation shared by the system implementations of Folders.
#pragma once

#include <filesystem>
#include <system_error>

#include "platform/registry/special_folders.h"
#include "platform/system/private_files.h"

namespace corvane::platform::detail {

// Leaves SpecialFolder and TempPath to the class of each system.
class FoldersBase : public Folders {
public:
    bool DirectoryExists(const std::string& path) override {
        std::error_code ec;
        // Passing ec turns a failed lookup into false instead of an exception.
        return !path.empty() && std::filesystem::is_directory(Utf8Path(path), ec);
    }
    bool CreateDirectories(const std::string& path) override {
        if (path.empty()) return false;
        std::error_code ec;
        std::filesystem::create_directories(Utf8Path(path), ec);
        // Asks for the outcome, since create_directories also returns false when the folder was
        // there before.
        return DirectoryExists(path);
    }
    bool CreatePrivateDirectories(const std::string& path) override {
        return !path.empty() && CreatePrivateFolders(path);
    }
};

}  // namespace corvane::platform::detail
