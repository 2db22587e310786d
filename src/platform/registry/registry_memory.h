// A registry held in memory: for unit tests, and as the contents of the
// registry files on systems without a registry of their own.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

namespace corvane::platform {

class InMemoryRegistry : public Registry {
public:
    struct Key {
        std::string path;  // as first written, components joined by '\'
        std::vector<std::pair<std::string, RegValue>> values;  // in the order written
    };

    bool KeyExists(RegRoot root, std::string_view key) override;
    bool CreateKey(RegRoot root, std::string_view key) override;
    std::optional<RegValue> ReadValue(RegRoot root, std::string_view key,
                                      std::string_view name) override;
    void WriteValue(RegRoot root, std::string_view key, std::string_view name,
                    const RegValue& value) override;

    // Removes a value; false when it was not there.
    bool DeleteValue(RegRoot root, std::string_view key, std::string_view name);
    // Removes a key with everything below it.
    void DeleteKey(RegRoot root, std::string_view key);
    // The keys of a root, parents before children.
    std::vector<const Key*> Keys(RegRoot root) const;
    // Number of writes and key creations so far (for tests).
    int ChangeCount() const { return changes_; }
    void Clear(RegRoot root) { roots_[static_cast<int>(root)].clear(); }

private:
    static std::string Fold(std::string_view path);
    Key* Find(RegRoot root, std::string_view key);

    std::map<std::string, Key> roots_[kRegRootCount];  // by case-folded path
    int changes_ = 0;
};

}  // namespace corvane::platform
