#include "config/config_session.h"

#include <algorithm>

#include "config/config_model.h"
#include "config/config_model_v1.h"
#include "config/config_model_v2.h"
#include "lang/language.h"
#include "ports/message_box.h"

namespace corvane::config {
namespace {

// A text as a field shows it: up to its first zero byte (second-generation
// converters pad their texts with zeros).
std::string Shown(const std::string& text) { return text.substr(0, text.find('\0')); }

// A value of the service panel in the record's field: the 32 bits the wire
// carries for the baud rate, the 16 of the packet time-out.
std::int32_t WireBits(std::int64_t value, std::uint64_t max) {
    const auto bits = static_cast<std::uint64_t>(std::clamp<std::int64_t>(value, 0, static_cast<std::int64_t>(max)));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

}  // namespace

ModelFactory MakeModelFactory(ports::MessageBox& messages, ports::MessageBox& plain, ports::EventPump& events,
                              platform::Clock& clock, ErrorReporter reportError) {
    return [&messages, &plain, &events, &clock, reportError = std::move(reportError)](
               int generation, const std::string& libraryPath) -> std::unique_ptr<ConfigModel> {
        auto network = std::make_unique<TvxNetwork>(libraryPath, BindingServices{plain, events, reportError});
        const ModelServices services{messages, clock};
        if (generation == 1) return std::make_unique<ConfigModelConvV1>(std::move(network), services);
        return std::make_unique<ConfigModelConvV2>(std::move(network), services);
    };
}

ConfigSession::ConfigSession(ModelFactory makeModel, ports::MessageBox& messages, const lang::Language& texts,
                             Pause pause)
    : makeModel_(std::move(makeModel)), messages_(messages), texts_(texts), pause_(std::move(pause)) {}

ConfigSession::~ConfigSession() = default;  // releasing the model closes its connection

void ConfigSession::ShowError(std::string_view key) {
    messages_.Show(texts_.GetText(key), texts_.GetText("ERROR"), ports::MsgKind::Error, ports::kMsgOk, 0);
    lastErrorKey_ = key;
}

void ConfigSession::ShowWrongValue(std::string_view fieldKey) {
    messages_.Show(texts_.GetText("WRONG_VALUE") + texts_.GetText(fieldKey), texts_.GetText("ERROR"),
                   ports::MsgKind::Error, ports::kMsgOk, 0);
    lastErrorKey_ = "WRONG_VALUE" + std::string(fieldKey);
}

void ConfigSession::TakeModelError() {
    if (model_) lastErrorKey_ = model_->LastErrorKey();
}

bool ConfigSession::CreateModel(int generation, const std::string& libraryPath) {
    lastErrorKey_.clear();
    generation_ = generation;
    model_.reset();
    model_ = makeModel_(generation, libraryPath);
    if (!model_) return false;
    model_->SetLanguage(&texts_);
    return true;
}

bool ConfigSession::OpenAndLogin(const std::string& address, int port, const std::string& password,
                                 bool usePassword) {
    lastErrorKey_.clear();
    if (!model_) return false;
    model_->ClearLastErrorKey();
    if (!model_->Open(address, port, kConnectTimeoutMs)) {
        TakeModelError();
        if (lastErrorKey_.empty()) lastErrorKey_ = "CONNECT_ERROR";
        return false;
    }
    pause_(kLoginDelayMs);
    if (!model_->Login(password, usePassword)) {
        TakeModelError();
        return false;
    }
    loginPassword_ = password;
    return true;
}

bool ConfigSession::Read() {
    lastErrorKey_.clear();
    if (!model_ || !model_->ReadSettings(device_)) {
        ShowError("TIME_OUT");
        return false;
    }
    return true;
}

SettingsInput ConfigSession::Fields() const {
    const ConfigMemo& s = device_;
    SettingsInput fields;
    fields.deviceName = Shown(s.GetDeviceName());
    fields.ipMode = s.GetIpMode();
    fields.ipAddress = Shown(s.GetIpAddress());
    fields.netmask = Shown(s.GetNetmask());
    fields.gateway = Shown(s.GetGateway());
    fields.commandPort = std::to_string(s.GetCommandPort());
    fields.listenPort = std::to_string(s.GetListenPort());
    fields.ipFilter = s.GetIpFilter();
    fields.filterStartIp = Shown(s.GetFilterStartIp());
    fields.filterEndIp = Shown(s.GetFilterEndIp());
    return fields;
}

bool ConfigSession::Validate(const SettingsInput& input) {
    lastErrorKey_.clear();
    if (input.deviceName.empty()) {
        ShowError("CANT_BE_NULL");
        return false;
    }
    const std::pair<const std::string*, const char*> addresses[] = {
        {&input.ipAddress, "IP_ADDRESS"}, {&input.netmask, "NETMASK"}, {&input.gateway, "GATEWAY"}};
    for (const auto& [text, key] : addresses) {
        if (!ConfigModel::IsValidIp(*text, 255)) {
            ShowWrongValue(key);
            return false;
        }
    }
    const std::pair<const std::string*, const char*> ports[] = {{&input.commandPort, "COMMAND_PORT"},
                                                                {&input.listenPort, "LISTEN_PORT"}};
    for (const auto& [text, key] : ports) {
        const long port = AtoL(*text);
        if (port < 1 || port > 65535) {
            ShowWrongValue(key);
            return false;
        }
    }
    const std::string& oldPass = input.oldPassword;
    if (!input.newPassword.empty() || !input.retypedPassword.empty() || !oldPass.empty()) {
        // A converter reached without a password needs no old password.
        if (oldPass.empty() && !loginPassword_.empty()) {
            ShowWrongValue("PASSWORD");
            return false;
        }
        // The old password is checked by the converter itself; the model
        // shows its own message first.
        if (!oldPass.empty() && (!model_ || !model_->Login(oldPass, true))) {
            ShowWrongValue("PASSWORD");
            return false;
        }
        if (input.newPassword != input.retypedPassword) {
            ShowWrongValue("PASSWORD");
            return false;
        }
        // Stays requested for later saves until the session closes.
        changePassword_ = true;
    }
    if (input.ipFilter) {
        if (!ConfigModel::IsValidIp(input.filterStartIp, 254)) {
            ShowWrongValue("START_IP");
            return false;
        }
        if (!ConfigModel::IsValidIp(input.filterEndIp, 254)) {
            ShowWrongValue("END_IP");
            return false;
        }
    }
    return true;
}

ConfigMemo ConfigSession::Desired(const SettingsInput& input) const {
    ConfigMemo desired;
    desired.SetCommandPort(static_cast<std::int32_t>(AtoL(input.commandPort)));
    desired.SetDeviceName(input.deviceName);
    desired.SetIpMode(input.ipMode);
    desired.SetIpAddress(input.ipAddress);
    desired.SetGateway(input.gateway);
    desired.SetIpFilter(input.ipFilter);
    desired.SetListenPort(static_cast<std::int32_t>(AtoL(input.listenPort)));
    desired.SetNetmask(input.netmask);
    desired.SetFilterStartIp(input.filterStartIp);
    desired.SetFilterEndIp(input.filterEndIp);
    desired.SetPasswordEnabled(!loginPassword_.empty());
    desired.SetBaudRate(input.baudRate ? WireBits(*input.baudRate, 0xFFFFFFFFu) : device_.GetBaudRate());
    desired.SetPackTimeout(input.packTimeout ? WireBits(*input.packTimeout, 0xFFFFu) : device_.GetPackTimeout());
    if (changePassword_) {
        desired.SetPassword(input.newPassword);
        desired.SetPasswordEnabled(true);
        // An empty new password switches the protection off. Only the
        // second-generation protocol can do that; it serves every generation
        // other than 1, so the rule holds for all of them: otherwise
        // protection would be switched on without a password the user knows.
        if (generation_ != 1 && input.newPassword.empty()) desired.SetPasswordEnabled(false);
    } else {
        desired.SetPassword(std::string());
    }
    return desired;
}

bool ConfigSession::Write(const SettingsInput& input) {
    lastErrorKey_.clear();
    if (!model_) return false;
    model_->ClearLastErrorKey();
    if (model_->WriteSettings(device_, Desired(input))) return true;
    TakeModelError();
    return false;
}

void ConfigSession::Restart() {
    if (model_) model_->Restart();
}

void ConfigSession::Close() {
    loginPassword_.clear();
    changePassword_ = false;
    model_.reset();
}

}  // namespace corvane::config
