// A user's data folder of a test's own (XDG_DATA_HOME while it lives), so
// that what the program keeps for its user, such as the change log, goes
// there and not into the data folder of whoever runs the tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/process_env.h"

namespace corvane::testing {

class UserDataFolder {
public:
    UserDataFolder() {
        if (const char* was = std::getenv("XDG_DATA_HOME")) previous_ = was;
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-data-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        SetEnvironment("XDG_DATA_HOME", path_);
    }
    ~UserDataFolder() {
        if (previous_) {
            SetEnvironment("XDG_DATA_HOME", *previous_);
        } else {
            UnsetEnvironment("XDG_DATA_HOME");
        }
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    UserDataFolder(const UserDataFolder&) = delete;
    UserDataFolder& operator=(const UserDataFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The lines of the change log kept there.
    std::vector<std::string> ChangeLogLines() const {
        return ReadLines(std::filesystem::path(path_) / "Corvane" / "changes.jsonl");
    }

private:
    std::string path_;
    std::optional<std::string> previous_;
};

}  // namespace corvane::testing
