// First-generation converters: an ASCII line protocol, one command per setting.
#pragma once

#include "config/config_model.h"

namespace corvane::config {

class ConfigModelConvV1 final : public ConfigModel {
public:
    using ConfigModel::ConfigModel;

    bool Login(const std::string& password, bool usePassword) override;
    bool ReadSettings(ConfigMemo& record) override;
    bool WriteSettings(const ConfigMemo& current, const ConfigMemo& desired) override;
    bool Restart() override;

private:
    // Sends `command` + CR LF and checks the reply against "%" + its three
    // letters + "OK" CR LF; on failure shows the message and returns false.
    bool WriteOne(const std::string& command, const std::string& value, std::string_view fieldKey);
};

}  // namespace corvane::config
