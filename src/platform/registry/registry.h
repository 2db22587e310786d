// Typed values under the predefined registry roots. On Windows this is the
// real registry; elsewhere each root is a text file in the Windows registry
// editor's format (registry_file.h). Tests use InMemoryRegistry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// The predefined roots, in the order of their handles.
enum class RegRoot {
    ClassesRoot,
    CurrentUser,
    LocalMachine,
    Users,
    PerformanceData,
    CurrentConfig,
    DynData,
};
inline constexpr int kRegRootCount = 7;

// "HKEY_CURRENT_USER" and so on.
std::string_view RegRootName(RegRoot root);
std::optional<RegRoot> RegRootFromName(std::string_view name);

// Value types, numbered as the registry numbers them.
enum class RegType : std::uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    MultiSz = 7,
    Qword = 11,
};

// A value as the registry keeps it: its type and its raw bytes (texts in
// UTF-16LE with their terminating zeros, numbers little-endian).
struct RegValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;

    static RegValue Dword(std::uint32_t value);
    static RegValue String(std::string_view utf8);
    static RegValue WideString(std::u16string_view text);
    static RegValue Binary(std::vector<std::uint8_t> bytes);
    static RegValue MultiString(const std::vector<std::string>& utf8Lines);

    bool Is(RegType t) const { return type == static_cast<std::uint32_t>(t); }
    // Nothing when the value is of another type or too short.
    std::optional<std::uint32_t> AsDword() const;
    std::optional<std::string> AsString() const;  // REG_SZ or REG_EXPAND_SZ, as UTF-8
    std::optional<std::u16string> AsWideString() const;
    std::optional<std::vector<std::string>> AsMultiString() const;

    friend bool operator==(const RegValue&, const RegValue&) = default;
};

// A failure of the registry that reaches the caller (a write, a missing
// binary value).
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Key paths are backslash-separated, relative to the root; leading, trailing
// and doubled backslashes are ignored. Key and value names ignore ASCII case.
class Registry {
public:
    virtual ~Registry() = default;
    virtual bool KeyExists(RegRoot root, std::string_view key) = 0;
    // Creates the key and its missing parents; false when that fails.
    virtual bool CreateKey(RegRoot root, std::string_view key) = 0;
    // Nothing when the key or the value is missing. Never creates anything.
    virtual std::optional<RegValue> ReadValue(RegRoot root, std::string_view key,
                                              std::string_view name) = 0;
    // The key must exist. Throws RegistryError when the value cannot be written.
    virtual void WriteValue(RegRoot root, std::string_view key, std::string_view name,
                            const RegValue& value) = 0;
};

// The registry of this system: Windows' own, or the per-root files described
// in registry_file.h.
std::unique_ptr<Registry> CreateSystemRegistry();

// UTF-8 <-> UTF-16 for the registry's texts; malformed input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The path split into its non-empty components.
std::vector<std::string> SplitRegPath(std::string_view key);

}  // namespace corvane::platform
