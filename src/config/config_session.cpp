#include "config/config_session.h"

#include <algorithm>
#include <tuple>

#include "config/config_model.h"
#include "config/config_model_v1.h"
#include "config/config_model_v2.h"
#include "config/setting_checks.h"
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
                              platform::Clock& clock, ErrorReporter reportError, std::function<bool()> cancelled) {
    return [&messages, &plain, &events, &clock, reportError = std::move(reportError), cancelled = std::move(cancelled)](
               int generation, const std::string& libraryPath) -> std::unique_ptr<ConfigModel> {
        auto network = std::make_unique<TvxNetwork>(libraryPath, BindingServices{plain, events, reportError});
        const ModelServices services{messages, clock, cancelled};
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
    if (model_) model_->ClearLastErrorKey();
    if (!model_ || !model_->ReadSettings(device_)) {
        ShowError("TIME_OUT");
        // The window says the read failed; callers that tell causes apart
        // learn that a reply came but was not whole.
        if (model_ && model_->LastErrorKey() == ConfigModel::kBadReplyKey) lastErrorKey_ = ConfigModel::kBadReplyKey;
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

bool ConfigSession::Validate(const SettingsInput& input, const GivenSettings& given) {
    lastErrorKey_.clear();
    // What will be written is what differs from what the converter said; a
    // value it reported itself and keeps is not examined beyond the window's
    // own checks.
    auto differs = [](const std::string& typed, const std::string& read) { return typed != Shown(read); };
    if (given.name) {
        if (input.deviceName.empty()) {
            ShowError("CANT_BE_NULL");
            return false;
        }
        if (differs(input.deviceName, device_.GetDeviceName()) &&
            CheckDeviceText(input.deviceName, MaxNameBytes(generation_)) != TextProblem::kNone) {
            ShowWrongValue("DEVICE_NAME");
            return false;
        }
    }
    const std::tuple<const std::string*, const char*, bool> addresses[] = {{&input.ipAddress, "IP_ADDRESS", given.ip},
                                                                           {&input.netmask, "NETMASK", given.netmask},
                                                                           {&input.gateway, "GATEWAY", given.gateway}};
    for (const auto& [text, key, checked] : addresses) {
        if (checked && !ConfigModel::IsValidIp(*text, 255)) {
            ShowWrongValue(key);
            return false;
        }
    }
    // Static addresses that will be written: with what they make together,
    // the converter must stay reachable. (A DHCP converter's address fields
    // are not written.)
    const bool ipChanges = differs(input.ipAddress, device_.GetIpAddress());
    const bool addressesChange = input.ipMode != device_.GetIpMode() || ipChanges ||
                                 differs(input.netmask, device_.GetNetmask()) ||
                                 differs(input.gateway, device_.GetGateway());
    if (input.ipMode == kIpModeStatic && addressesChange) {
        auto known = [](bool checked, const std::string& text) {
            return checked ? platform::Ipv4::ParseField(text) : std::nullopt;
        };
        const StaticAddresses settings{known(given.ip, input.ipAddress), known(given.netmask, input.netmask),
                                       known(given.gateway, input.gateway)};
        const std::span<const platform::Ipv4> held =
            ipChanges ? std::span<const platform::Ipv4>(inUse_) : std::span<const platform::Ipv4>();
        if (const char* key = CheckStaticAddresses(settings, held)) {
            ShowWrongValue(key);
            return false;
        }
    }
    const std::pair<const std::string*, const char*> ports[] = {{&input.commandPort, "COMMAND_PORT"},
                                                                {&input.listenPort, "LISTEN_PORT"}};
    for (const auto& [text, key] : ports) {
        const long port = AtoL(*text);
        if (given.ports && (port < 1 || port > 65535)) {
            ShowWrongValue(key);
            return false;
        }
    }
    const std::string& oldPass = input.oldPassword;
    if (!input.newPassword.empty() || !input.retypedPassword.empty() || !oldPass.empty()) {
        // A new password the converter cannot keep as typed is refused
        // before anything is sent, never cut.
        for (const std::string* typed : {&input.newPassword, &input.retypedPassword}) {
            if (CheckDeviceText(*typed, kMaxPasswordBytes) != TextProblem::kNone) {
                ShowWrongValue("PASSWORD");
                return false;
            }
        }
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
    if (!given.filter) return true;
    if (input.ipFilter) {
        const auto start = platform::Ipv4::ParseField(input.filterStartIp, 254);
        if (!start) {
            ShowWrongValue("START_IP");
            return false;
        }
        const auto end = platform::Ipv4::ParseField(input.filterEndIp, 254);
        if (!end) {
            ShowWrongValue("END_IP");
            return false;
        }
        if (*end < *start) {
            ShowWrongValue("START_END_IP");
            return false;
        }
    } else {
        // Unchecked while filtering is off, the range still goes out when it
        // differs: the first generation sends its texts as they are.
        if (differs(input.filterStartIp, device_.GetFilterStartIp()) && HasControlCharacter(input.filterStartIp)) {
            ShowWrongValue("START_IP");
            return false;
        }
        if (differs(input.filterEndIp, device_.GetFilterEndIp()) && HasControlCharacter(input.filterEndIp)) {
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

bool ConfigSession::Restart() { return model_ && model_->Restart(); }

void ConfigSession::Close() {
    loginPassword_.clear();
    changePassword_ = false;
    model_.reset();
}

}  // namespace corvane::config
