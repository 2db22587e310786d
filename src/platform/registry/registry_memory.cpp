/*
 * Holds each root's keys in a map from the case-folded path to the key with its values. Lookups
 * fold the path they are given the same way, while the stored path and names keep the spelling
 * they were first written with. A key must be created before values can be written to it, and
 * creating one also creates its parents.
 */
#include "platform/registry/registry_memory.h"

namespace corvane::platform {
namespace {

// Changes ASCII letters only, 'a' (97) to 'A' (65); the bytes of other UTF-8 characters pass
// through.
char FoldChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    }
    return true;
}

std::string Join(const std::vector<std::string>& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) path.push_back('\\');
        path += parts[i];
    }
    return path;
}

}  // namespace

// Must give the same form as the folding in CreateKey, or Find would miss keys that exist.
std::string InMemoryRegistry::Fold(std::string_view path) {
    std::string folded = Join(SplitRegPath(path), SplitRegPath(path).size());
    for (char& c : folded) c = FoldChar(c);
    return folded;
}

// The pointer stays valid while other keys are added, but not after this key is deleted or the
// root cleared.
InMemoryRegistry::Key* InMemoryRegistry::Find(RegRoot root, std::string_view key) {
    auto& keys = roots_[static_cast<int>(root)];
    const auto it = keys.find(Fold(key));
    return it == keys.end() ? nullptr : &it->second;
}

bool InMemoryRegistry::KeyExists(RegRoot root, std::string_view key) {
    // A path without components means the root itself, which exists without an entry in the map.
    return SplitRegPath(key).empty() || Find(root, key) != nullptr;
}

bool InMemoryRegistry::CreateKey(RegRoot root, std::string_view key) {
    const std::vector<std::string> parts = SplitRegPath(key);
    auto& keys = roots_[static_cast<int>(root)];
    // For "Software\Quellon" this adds "Software" and then "Software\Quellon", counting a change
    // for each one added. A part that exists keeps its spelling and values.
    for (std::size_t n = 1; n <= parts.size(); ++n) {
        const std::string path = Join(parts, n);
        std::string folded = path;
        for (char& c : folded) c = FoldChar(c);
        if (keys.find(folded) == keys.end()) {
            keys.emplace(folded, Key{path, {}});
            ++changes_;
        }
    }
    return true;
}

std::optional<RegValue> InMemoryRegistry::ReadValue(RegRoot root, std::string_view key,
                                                    std::string_view name) {
    const Key* k = Find(root, key);
    if (k == nullptr) return std::nullopt;
    for (const auto& [n, v] : k->values) {
        if (SameName(n, name)) return v;
    }
    return std::nullopt;
}

void InMemoryRegistry::WriteValue(RegRoot root, std::string_view key, std::string_view name,
                                  const RegValue& value) {
    Key* k = Find(root, key);
    if (k == nullptr) {
        throw RegistryError("Registry key '" + std::string(key) + "' does not exist");
    }
    ++changes_;
    for (auto& [n, v] : k->values) {
        if (SameName(n, name)) {
            // Only the value is replaced; the name keeps its first spelling and its place in the
            // order.
            v = value;
            return;
        }
    }
    k->values.emplace_back(std::string(name), value);
}

bool InMemoryRegistry::DeleteValue(RegRoot root, std::string_view key, std::string_view name) {
    Key* k = Find(root, key);
    if (k == nullptr) return false;
    for (auto it = k->values.begin(); it != k->values.end(); ++it) {
        if (SameName(it->first, name)) {
            k->values.erase(it);
            ++changes_;
            // Returns at once, as the erase has made `it` invalid.
            return true;
        }
    }
    return false;
}

void InMemoryRegistry::DeleteKey(RegRoot root, std::string_view key) {
    auto& keys = roots_[static_cast<int>(root)];
    const std::string folded = Fold(key);
    for (auto it = keys.begin(); it != keys.end();) {
        const std::string& p = it->first;
        // The backslash test keeps a key that merely starts with the same letters: deleting "SOFT"
        // leaves "SOFTWARE".
        const bool below = p == folded || (p.size() > folded.size() &&
                                           p.compare(0, folded.size(), folded) == 0 &&
                                           p[folded.size()] == '\\');
        if (below) {
            it = keys.erase(it);
            ++changes_;
        } else {
            ++it;
        }
    }
}

std::vector<const InMemoryRegistry::Key*> InMemoryRegistry::Keys(RegRoot root) const {
    std::vector<const Key*> out;
    // The map is sorted by folded path, and a parent's path is a prefix of its children's, so it
    // comes first.
    for (const auto& [folded, key] : roots_[static_cast<int>(root)]) out.push_back(&key);
    return out;
}

}  // namespace corvane::platform
