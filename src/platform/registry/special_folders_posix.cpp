/*
 * Answers folder questions from the XDG and TMPDIR environment variables, with fixed or home-based
 * fallbacks. A variable counts only when it holds an absolute path; creation and existence checks
 * come from FoldersBase.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/registry/special_folders_common.h"

namespace corvane::platform {
namespace {

std::string Home() {
    if (const char* env = std::getenv("HOME"); env != nullptr && env[0] != '\0') return env;
    // Without a usable HOME, the user database entry of the real user id decides.
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return {};
}

// Keeps a lone "/" intact: "/data//" becomes "/data", but "/" stays.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

class PosixFolders final : public detail::FoldersBase {
public:
    std::string SpecialFolder(SpecialFolderId id) override {
        if (id == SpecialFolderId::UserAppData) {
            if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
                return WithoutTrailingSlash(data);
            }
            const std::string home = Home();
            return home.empty() ? std::string() : home + "/.local/share";
        }
        if (const char* dirs = std::getenv("XDG_DATA_DIRS"); dirs != nullptr && dirs[0] == '/') {
            std::string first(dirs);
            // "/opt/share:/usr/share" gives "/opt/share"; without a colon, find returns npos and
            // substr keeps the whole text.
            first = first.substr(0, first.find(':'));
            return WithoutTrailingSlash(first);
        }
        return "/usr/local/share";
    }

    std::string TempPath() override {
        std::string path = "/tmp";
        if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/') path = tmp;
        // path is never empty here, as TMPDIR is taken only when it starts with a slash, so back()
        // is valid.
        if (path.back() != '/') path.push_back('/');
        return path;
    }
};

}  // namespace

std::unique_ptr<Folders> CreateSystemFolders() { return std::make_unique<PosixFolders>(); }

}  // namespace corvane::platform
