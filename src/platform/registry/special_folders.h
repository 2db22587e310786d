// Folders that the system names: the application-data folders, the temporary
// folder, and the creation of folders.
//
// On Windows these are the shell's own folders. Elsewhere (XDG):
//   UserAppData    $XDG_DATA_HOME, else $HOME/.local/share
//   CommonAppData  the first entry of $XDG_DATA_DIRS, else /usr/local/share
//   temporary      $TMPDIR, else /tmp
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace corvane::platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

enum class SpecialFolderId {
    UserAppData,    // the user's (roaming) application data
    CommonAppData,  // application data of all users
};

class Folders {
public:
    virtual ~Folders() = default;
    // The folder's path without a trailing separator, not created; empty when
    // the system cannot tell.
    virtual std::string SpecialFolder(SpecialFolderId id) = 0;
    // The temporary-files folder, ending with a separator.
    virtual std::string TempPath() = 0;
    virtual bool DirectoryExists(const std::string& path) = 0;
    // Creates the folder with its missing parents; false when that fails.
    virtual bool CreateDirectories(const std::string& path) = 0;
    // The same for a folder of the user's own files: what is made is
    // readable by the user only, and so is the folder itself
    // (platform::CreatePrivateFolders).
    virtual bool CreatePrivateDirectories(const std::string& path) = 0;
};

std::unique_ptr<Folders> CreateSystemFolders();

// A path from UTF-8 text (the program's texts are UTF-8 on every system).
inline std::filesystem::path Utf8Path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace corvane::platform
