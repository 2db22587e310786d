// The network settings of one converter, as plain values.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::config {

// Texts are UTF-8 here; the protocols convert them to and from the
// converters' Windows-1252 bytes.
class ConfigMemo {
public:
#define CORVANE_MEMO_FIELD(Type, Name, Initial)                 \
public:                                                          \
    const Type& Get##Name() const { return Name##_; }            \
    void Set##Name(const Type& value) { Name##_ = value; }      \
                                                                 \
private:                                                         \
    Type Name##_ = Initial;

    CORVANE_MEMO_FIELD(std::int32_t, IpMode, 0)
    CORVANE_MEMO_FIELD(std::string, ModelName, {})
    CORVANE_MEMO_FIELD(std::string, DeviceName, {})
    CORVANE_MEMO_FIELD(std::string, FirmwareVersion, {})
    CORVANE_MEMO_FIELD(std::string, IpAddress, {})
    CORVANE_MEMO_FIELD(std::string, Netmask, {})
    CORVANE_MEMO_FIELD(std::string, Gateway, {})
    CORVANE_MEMO_FIELD(std::string, Password, {})
    CORVANE_MEMO_FIELD(std::int32_t, CommandPort, 0)
    CORVANE_MEMO_FIELD(std::int32_t, ListenPort, 0)
    CORVANE_MEMO_FIELD(bool, IpFilter, false)
    CORVANE_MEMO_FIELD(bool, PasswordEnabled, false)
    CORVANE_MEMO_FIELD(std::string, FilterStartIp, {})
    CORVANE_MEMO_FIELD(std::string, FilterEndIp, {})
    CORVANE_MEMO_FIELD(std::int32_t, BaudRate, 0)
    CORVANE_MEMO_FIELD(std::int32_t, PackTimeout, 0)

#undef CORVANE_MEMO_FIELD
};

// IP modes, as the entries of the configuration window's list.
inline constexpr std::int32_t kIpModeStatic = 0;
inline constexpr std::int32_t kIpModeDhcp = 1;

}  // namespace corvane::config
