// The registry of Windows itself.
#include <windows.h>

#include "platform/registry/registry.h"

namespace corvane::platform {
namespace {

// Maps each portable root to the handle Windows predefines for it. These handles are not opened
// here, so nothing has to close them.
HKEY RootHandle(RegRoot root) {
    switch (root) {
        case RegRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
        case RegRoot::CurrentUser: return HKEY_CURRENT_USER;
        case RegRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
        case RegRoot::Users: return HKEY_USERS;
        case RegRoot::PerformanceData: return HKEY_PERFORMANCE_DATA;
        case RegRoot::CurrentConfig: return HKEY_CURRENT_CONFIG;
        case RegRoot::DynData: return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000006));
    }
    // Reached when root holds none of the listed values.
    return HKEY_CURRENT_USER;
}

// The key path without doubled, leading or trailing backslashes, in UTF-16.
std::wstring KeyPath(std::string_view key) {
    std::string joined;
    for (const std::string& part : SplitRegPath(key)) {
        // The separator goes in before every part but the first, so the parts "Software" and
        // "Corvane" give "Software\Corvane" and an empty key stays empty, which names the root
        // itself.
        if (!joined.empty()) joined.push_back('\\');
        joined += part;
    }
    const std::u16string wide = Utf8ToUtf16(joined);
    // char16_t and wchar_t are distinct types of the same width on Windows, so the units are
    // copied one by one and surrogate pairs survive.
    return std::wstring(wide.begin(), wide.end());
}

std::wstring Wide(std::string_view text) {
    const std::u16string wide = Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

// Holds an opened key for the length of a scope. A failed open is kept as a null handle rather
// than thrown, so callers must test get() before use.
class OpenKey {
public:
    OpenKey(RegRoot root, std::string_view key, REGSAM access) {
        if (RegOpenKeyExW(RootHandle(root), KeyPath(key).c_str(), 0, access, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
        }
    }
    ~OpenKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    // A copy would close the same handle twice.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

class WindowsRegistry final : public Registry {
public:
    bool KeyExists(RegRoot root, std::string_view key) override {
        // The temporary closes the key once the comparison is done. A key that exists but may not
        // be read by this user counts as absent too.
        return OpenKey(root, key, KEY_READ).get() != nullptr;
    }

    bool CreateKey(RegRoot root, std::string_view key) override {
        HKEY created = nullptr;
        // Creates missing parents as well, and opens a key that is already there, so calling this
        // for an existing key also succeeds.
        const LONG rc = RegCreateKeyExW(RootHandle(root), KeyPath(key).c_str(), 0, nullptr,
                                        REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &created, nullptr);
        if (rc != ERROR_SUCCESS) return false;
        RegCloseKey(created);
        return true;
    }

    std::optional<RegValue> ReadValue(RegRoot root, std::string_view key,
                                      std::string_view name) override {
        OpenKey k(root, key, KEY_READ);
        if (k.get() == nullptr) return std::nullopt;
        const std::wstring valueName = Wide(name);
        DWORD type = 0;
        DWORD size = 0;
        // The first query passes no buffer and learns the type and the size in bytes; the second
        // fetches the data into a buffer of that size.
        if (RegQueryValueExW(k.get(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        RegValue value;
        value.type = type;
        value.data.resize(size);
        if (RegQueryValueExW(k.get(), valueName.c_str(), nullptr, &type,
                             value.data.empty() ? nullptr : value.data.data(), &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        // The second query overwrites size with the bytes it really delivered, so a value that
        // shrank in between leaves no stale tail.
        value.data.resize(size);
        return value;
    }

    void WriteValue(RegRoot root, std::string_view key, std::string_view name,
                    const RegValue& value) override {
        // Opens but does not create: the key must exist already, for example through CreateKey, or
        // this throws.
        OpenKey k(root, key, KEY_SET_VALUE);
        if (k.get() == nullptr) {
            throw RegistryError("Unable to open registry key '" + std::string(key) + "'");
        }
        // The bytes are stored as they stand and nothing is appended, so a string's terminating
        // null must already be part of value.data.
        const LONG rc = RegSetValueExW(k.get(), Wide(name).c_str(), 0, value.type,
                                       value.data.empty() ? nullptr : value.data.data(),
                                       static_cast<DWORD>(value.data.size()));
        if (rc != ERROR_SUCCESS) {
            throw RegistryError("Failed to set data for '" + std::string(name) + "'");
        }
    }
};

}  // namespace

std::unique_ptr<Registry> CreateSystemRegistry() { return std::make_unique<WindowsRegistry>(); }

}  // namespace corvane::platform
