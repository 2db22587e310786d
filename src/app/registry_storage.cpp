/*
 * Maps typed settings onto registry values below a root key, a root path and a sub path.
 * SplitKeyPath turns a name into a key and a value name. Read turns registry errors into an empty
 * result, from which the typed readers fall back to their defaults; Write applies the read-only
 * switch and creates the key before storing. ReadBinary goes around Read so that its failures
 * reach the caller.
 */
#include "app/registry_storage.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace corvane::app {
namespace {

// Backslashes inside the path stay: "\Software\Brenmoor\" becomes "Software\Brenmoor".
// SplitKeyPath adds its own separator after each level, so one left at the end would be doubled.
std::string StripBackslashes(std::string_view path) {
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    return std::string(path);
}

// A decimal number of 32 bits, with an optional sign; nothing else.
std::optional<std::int32_t> ParseInteger(std::string_view text) {
    // from_chars accepts a minus sign but no plus, so one plus is removed here; "++5" is refused
    // by the next test.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number that fits: "12a" stops early and "2147483648" is out of
    // range, and both give no value.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

void TvxRegistryStorage::SetRootPath(std::string_view path) {
    if (path == rootPath_) return;
    rootPath_ = StripBackslashes(path);
}

void TvxRegistryStorage::SetSubPath(std::string_view path) {
    if (path == subPath_) return;
    subPath_ = StripBackslashes(path);
}

// With root path "Software\Brenmoor", no sub path and the name "Window\Top", the full path is
// "Software\Brenmoor\Window\Top", so the key is "Software\Brenmoor\Window" and the value name
// "Top".
std::pair<std::string, std::string> TvxRegistryStorage::SplitKeyPath(std::string_view name) const {
    if (!name.empty() && name.front() == '\\') name.remove_prefix(1);
    std::string full;
    for (const std::string* level : {&rootPath_, &subPath_}) {
        if (level->empty()) continue;
        full += *level;
        full.push_back('\\');
    }
    full += name;
    const std::size_t last = full.rfind('\\');
    // Happens when both paths are empty and the name has no sub-key: the key is then empty and the
    // whole text is the value name.
    if (last == std::string::npos) return {std::string(), full};
    return {full.substr(0, last), full.substr(last + 1)};
}

void TvxRegistryStorage::CreateKey(const std::string& key) {
    if (registry_.KeyExists(Root(), key)) return;
    if (!registry_.CreateKey(Root(), key)) {
        throw platform::RegistryError("Unable to create key '" + key + "'");
    }
}

std::optional<platform::RegValue> TvxRegistryStorage::Read(std::string_view name) {
    const auto [key, valueName] = SplitKeyPath(name);
    try {
        return registry_.ReadValue(Root(), key, valueName);
    } catch (const platform::RegistryError&) {
        // A failed access looks the same to the typed readers as a missing value.
        return std::nullopt;
    }
}

void TvxRegistryStorage::Write(std::string_view name, const platform::RegValue& value) {
    // Tested before CreateKey, so a read-only storage does not leave empty keys behind either.
    if (readOnly_) return;
    const auto [key, valueName] = SplitKeyPath(name);
    // The first write below a new sub-key has to create it; a failure throws and the value is not
    // written.
    CreateKey(key);
    registry_.WriteValue(Root(), key, valueName, value);
}

bool TvxRegistryStorage::ReadBoolean(std::string_view name, bool defaultValue) {
    const auto value = Read(name);
    if (!value) return defaultValue;
    const auto number = value->AsDword();
    // Any number other than 0 counts as true; a value that is not a number gives the default.
    return number ? *number != 0 : defaultValue;
}

void TvxRegistryStorage::WriteBoolean(std::string_view name, bool value) {
    Write(name, platform::RegValue::Dword(value ? 1 : 0));
}

// Accepts a number or a text holding a decimal one, such as "42". A number is taken as signed,
// which undoes the cast in WriteInteger: -1 is stored as 0xFFFFFFFF and read back as -1.
std::int32_t TvxRegistryStorage::ReadInteger(std::string_view name, std::int32_t defaultValue) {
    const auto value = Read(name);
    if (!value) return defaultValue;
    if (const auto number = value->AsDword()) return static_cast<std::int32_t>(*number);
    if (const auto text = value->AsString()) return ParseInteger(*text).value_or(defaultValue);
    return defaultValue;
}

void TvxRegistryStorage::WriteInteger(std::string_view name, std::int32_t value) {
    Write(name, platform::RegValue::Dword(static_cast<std::uint32_t>(value)));
}

double TvxRegistryStorage::ReadFloat(std::string_view name, double defaultValue) {
    const auto value = Read(name);
    // The value must be binary and hold at least the bytes of one double; of a longer value only
    // the first ones are used.
    if (!value || !value->Is(platform::RegType::Binary) || value->data.size() < sizeof(double)) {
        return defaultValue;
    }
    double result;
    // Copied with memcpy because the byte buffer need not be aligned for a double.
    std::memcpy(&result, value->data.data(), sizeof result);
    return result;
}

// Stores the double's bytes as they lie in memory, which is the form ReadFloat expects.
void TvxRegistryStorage::WriteFloat(std::string_view name, double value) {
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    Write(name, platform::RegValue::Binary(std::move(bytes)));
}

std::string TvxRegistryStorage::ReadString(std::string_view name, const std::string& defaultValue) {
    const auto value = Read(name);
    if (!value) return defaultValue;
    // A value that exists but cannot be read as text also gives the default.
    return value->AsString().value_or(defaultValue);
}

void TvxRegistryStorage::WriteString(std::string_view name, std::string_view value) {
    Write(name, platform::RegValue::String(value));
}

std::u16string TvxRegistryStorage::ReadWideString(std::string_view name,
                                                  const std::u16string& defaultValue) {
    const auto value = Read(name);
    if (!value) return defaultValue;
    return value->AsWideString().value_or(defaultValue);
}

void TvxRegistryStorage::WriteWideString(std::string_view name, std::u16string_view value) {
    Write(name, platform::RegValue::WideString(value));
}

// Copies at most size bytes and returns how many: a 20-byte value read into a 16-byte buffer gives
// 16, and the rest is left out without a signal. Registry errors are not caught here.
std::size_t TvxRegistryStorage::ReadBinary(std::string_view name, void* buffer, std::size_t size) {
    const auto [key, valueName] = SplitKeyPath(name);
    const auto value = registry_.ReadValue(Root(), key, valueName);
    if (!value) {
        throw platform::RegistryError("Unable to read registry value '" + std::string(name) + "'");
    }
    const std::size_t count = std::min(size, value->data.size());
    // With nothing to copy the buffer is not touched, so it may be null when size is 0.
    if (count > 0) std::memcpy(buffer, value->data.data(), count);
    return count;
}

void TvxRegistryStorage::WriteBinary(std::string_view name, const void* buffer, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    Write(name, platform::RegValue::Binary(std::vector<std::uint8_t>(bytes, bytes + size)));
}

// Replaces the lines in every case: with the stored list, else with the default list, or with an
// empty one if defaultLines is null.
void TvxRegistryStorage::ReadMultiSz(std::string_view name, std::vector<std::string>& lines,
                                     const std::vector<std::string>* defaultLines) {
    const auto value = Read(name);
    if (value) {
        if (auto read = value->AsMultiString()) {
            lines = std::move(*read);
            return;
        }
    }
    lines = defaultLines != nullptr ? *defaultLines : std::vector<std::string>();
}

void TvxRegistryStorage::WriteMultiSz(std::string_view name, const std::vector<std::string>& lines) {
    Write(name, platform::RegValue::MultiString(lines));
}

// The control's present placement serves as the default, so a value that is missing or unreadable
// leaves that side as it is. For a control named "Grid" the top is read from "Grid\Top".
void TvxRegistryStorage::ReadControlInformation(PlacedControl& control, unsigned which) {
    const std::string base = control.Name() + "\\";
    if (which & ciPosition) {
        control.SetTop(ReadInteger(base + "Top", control.Top()));
        control.SetLeft(ReadInteger(base + "Left", control.Left()));
    }
    if (which & ciSize) {
        control.SetHeight(ReadInteger(base + "Height", control.Height()));
        control.SetWidth(ReadInteger(base + "Width", control.Width()));
    }
}

// Uses the same names as ReadControlInformation. Values whose flag is not set in which keep what
// was stored before.
void TvxRegistryStorage::WriteControlInformation(const PlacedControl& control, unsigned which) {
    const std::string base = control.Name() + "\\";
    if (which & ciPosition) {
        WriteInteger(base + "Top", control.Top());
        WriteInteger(base + "Left", control.Left());
    }
    if (which & ciSize) {
        WriteInteger(base + "Height", control.Height());
        WriteInteger(base + "Width", control.Width());
    }
}

}  // namespace corvane::app
