// Second-generation converters: one byte message reads all settings, one
// writes every changed setting; the transport library enciphers the frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "config/config_model.h"
#include "transport/messages_v2.h"

namespace corvane::config {

// Message codes.
using transport::kMsgLogin;
using transport::kMsgRead;
using transport::kMsgRestart;
using transport::kMsgWrite;

// Item types.
enum SettingItem : std::uint8_t {
    kItemIpAddress = 2,
    kItemNetmask = 3,
    kItemGateway = 4,
    kItemDeviceName = 7,
    kItemPasswordEnabled = 8,
    kItemModelName = 10,
    kItemCommandPort = 12,
    kItemListenPort = 14,
    kItemBaudRate = 15,
    kItemPackTimeout = 16,
    kItemIpMode = 17,
    kItemPassword = 18,
    kItemIpFilter = 19,
    kItemFilterStartIp = 20,
    kItemFilterEndIp = 21,
};

// The login message (transport::BuildLoginPayload) as the model sends it.
std::vector<std::uint8_t> BuildLoginMessage(std::string_view passwordBytes);

// The write message with every item whose setting changed, in the
// converter's order; nothing when a text cannot be sent (reported through
// `badField`, the text key of the field).
std::optional<std::vector<std::uint8_t>> BuildWriteMessage(const ConfigMemo& current,
                                                           const ConfigMemo& desired,
                                                           const char** badField = nullptr);

// Fills `record` from a read reply of `received` bytes. False when the reply
// is shorter than the length its header announces.
bool ParseReadReply(std::span<const std::uint8_t> received, ConfigMemo& record);

class ConfigModelConvV2 final : public ConfigModel {
public:
    using ConfigModel::ConfigModel;

    bool Login(const std::string& password, bool usePassword) override;
    bool ReadSettings(ConfigMemo& record) override;
    bool WriteSettings(const ConfigMemo& current, const ConfigMemo& desired) override;
    bool Restart() override;

private:
    bool SendMessage(const std::vector<std::uint8_t>& message);
};

}  // namespace corvane::config
