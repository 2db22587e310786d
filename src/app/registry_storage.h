// TvxRegistryStorage: typed settings below a root key and a base path.
// Callers address a value by a name relative to the base; the name may hold
// sub-keys ("Window\Top" is the value Top in the sub-key Window).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

namespace corvane::app {

// The predefined roots, in the order of their handles.
enum class TvxRegKey {
    hkClassesRoot,
    hkCurrentUser,
    hkLocalMachine,
    hkUsers,
    hkPerformanceData,
    hkCurrentConfig,
    hkDynData,
};

// What ReadControlInformation and WriteControlInformation handle; combine with |.
enum TvxControlInfo : unsigned {
    ciSize = 1u << 0,      // height and width
    ciPosition = 1u << 1,  // top and left
};

// The placement of a control, as the storage keeps it.
class PlacedControl {
public:
    virtual ~PlacedControl() = default;
    virtual std::string Name() const = 0;
    virtual int Top() const = 0;
    virtual int Left() const = 0;
    virtual int Height() const = 0;
    virtual int Width() const = 0;
    virtual void SetTop(int value) = 0;
    virtual void SetLeft(int value) = 0;
    virtual void SetHeight(int value) = 0;
    virtual void SetWidth(int value) = 0;
};

class TvxRegistryStorage {
public:
    explicit TvxRegistryStorage(platform::Registry& registry) : registry_(registry) {}

    TvxRegKey RootReg() const { return rootReg_; }
    void SetRootReg(TvxRegKey root) { rootReg_ = root; }
    const std::string& RootPath() const { return rootPath_; }
    // Stored without leading and trailing backslashes.
    void SetRootPath(std::string_view path);
    const std::string& SubPath() const { return subPath_; }
    void SetSubPath(std::string_view path);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }

    // (key, value name) of `name`: RootPath\SubPath\name split at its last
    // backslash; one leading backslash of `name` is dropped, and an empty
    // SubPath (or RootPath) adds no level.
    std::pair<std::string, std::string> SplitKeyPath(std::string_view name) const;

    // Creates the key below the root unless it exists; throws
    // platform::RegistryError "Unable to create key '<key>'" when it cannot.
    void CreateKey(const std::string& key);

    // Reads return the default when the key or value is missing or cannot be
    // converted; only ReadBinary throws (for a missing value). Writes do
    // nothing while ReadOnly and throw platform::RegistryError on failure.
    bool ReadBoolean(std::string_view name, bool defaultValue);
    void WriteBoolean(std::string_view name, bool value);
    std::int32_t ReadInteger(std::string_view name, std::int32_t defaultValue);
    void WriteInteger(std::string_view name, std::int32_t value);
    double ReadFloat(std::string_view name, double defaultValue);
    void WriteFloat(std::string_view name, double value);
    std::string ReadString(std::string_view name, const std::string& defaultValue);
    void WriteString(std::string_view name, std::string_view value);
    std::u16string ReadWideString(std::string_view name, const std::u16string& defaultValue);
    void WriteWideString(std::string_view name, std::u16string_view value);
    std::size_t ReadBinary(std::string_view name, void* buffer, std::size_t size);
    void WriteBinary(std::string_view name, const void* buffer, std::size_t size);
    void ReadMultiSz(std::string_view name, std::vector<std::string>& lines,
                     const std::vector<std::string>* defaultLines = nullptr);
    void WriteMultiSz(std::string_view name, const std::vector<std::string>& lines);

    // Values <name>\Top, \Left (ciPosition) and \Height, \Width (ciSize).
    void ReadControlInformation(PlacedControl& control, unsigned which);
    void WriteControlInformation(const PlacedControl& control, unsigned which);

private:
    platform::RegRoot Root() const { return static_cast<platform::RegRoot>(rootReg_); }
    std::optional<platform::RegValue> Read(std::string_view name);
    void Write(std::string_view name, const platform::RegValue& value);

    platform::Registry& registry_;
    TvxRegKey rootReg_ = TvxRegKey::hkCurrentUser;
    std::string rootPath_;
    std::string subPath_;
    bool readOnly_ = false;
};

}  // namespace corvane::app
