// One configuration session on a converter, shared by the configuration
// window and the command line: the model of the converter's generation, its
// connection and login, the settings it reports, the validation of what the
// user asks for (in the window's order, with the window's messages), the
// write of what changed and the restart.
//
// Messages go through the message box the session is given (the window's
// skinned box, or the command line's console) and through the models' own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_memo.h"
#include "config/tvx_network.h"
#include "platform/net/ipv4.h"

namespace corvane::ports {
class EventPump;
class MessageBox;
}  // namespace corvane::ports

namespace corvane::platform {
class Clock;
}  // namespace corvane::platform

namespace corvane::lang {
class Language;
}

namespace corvane::config {

class ConfigModel;

// Makes the configuration model of a generation (1: first, any other value:
// second) bound to the library file at `libraryPath`.
using ModelFactory = std::function<std::unique_ptr<ConfigModel>(int generation, const std::string& libraryPath)>;

// The models as the running programs make them: each bound to its library
// file through TvxNetwork; `messages` words their errors, `plain` carries the
// binding's untranslated ones. Everything passed in must outlive the models.
// `cancelled`, when given, ends the models' waits for replies early.
ModelFactory MakeModelFactory(ports::MessageBox& messages, ports::MessageBox& plain, ports::EventPump& events,
                              platform::Clock& clock, ErrorReporter reportError, std::function<bool()> cancelled = {});

// What the user asks for, as the configuration window's fields hold it.
struct SettingsInput {
    std::string deviceName;
    std::int32_t ipMode = kIpModeStatic;
    std::string ipAddress;
    std::string netmask;
    std::string gateway;
    std::string commandPort;  // as typed; read the way atol reads it
    std::string listenPort;
    bool ipFilter = false;
    std::string filterStartIp;
    std::string filterEndIp;
    // Nothing: the converter's own value stands (a field the user did not edit).
    std::optional<std::int64_t> baudRate;
    std::optional<std::int64_t> packTimeout;
    std::string oldPassword;
    std::string newPassword;
    std::string retypedPassword;
};

// Which settings of a SettingsInput the user gave: a request checked on its
// own, before any converter is asked, knows only those; the others are
// stand-ins that are not checked against each other.
struct GivenSettings {
    bool name = true;
    bool ip = true;
    bool netmask = true;
    bool gateway = true;
    bool ports = true;
    bool filter = true;
};

class ConfigSession {
public:
    // The connection time-out handed to the model's Open.
    static constexpr int kConnectTimeoutMs = 25000;
    // The pause between a connection and its login.
    static constexpr int kLoginDelayMs = 500;

    using Pause = std::function<void(int milliseconds)>;

    // `texts` is the configuration window's table in the run's language.
    ConfigSession(ModelFactory makeModel, ports::MessageBox& messages, const lang::Language& texts, Pause pause);
    ~ConfigSession();
    ConfigSession(const ConfigSession&) = delete;
    ConfigSession& operator=(const ConfigSession&) = delete;

    // The model of `generation` (an earlier one is released first), bound to
    // `libraryPath`. False when none could be made.
    bool CreateModel(int generation, const std::string& libraryPath);
    // Opens the connection, pauses kLoginDelayMs and logs in. False after a
    // failure, which the model has shown.
    bool OpenAndLogin(const std::string& address, int port, const std::string& password, bool usePassword);
    // Reads the converter's settings; false after the "TIME_OUT" box.
    bool Read();
    // The fields as the window fills them from what was read.
    SettingsInput Fields() const;

    // Validates in the window's order and shows the box of the first failure.
    // A valid password change stays requested until Close. Besides the
    // window's own checks, what would be written (what differs from what
    // the converter reported) and would make the converter unreachable or
    // its command protocol misread is refused with the field's message: a
    // name or password it cannot store as given (control characters, beyond
    // its length, outside Windows-1252), and static addresses with which it
    // would be lost (config/setting_checks.h).
    bool Validate(const SettingsInput& input) { return Validate(input, GivenSettings{}); }
    // The same for the settings `given`; the others are not examined.
    bool Validate(const SettingsInput& input, const GivenSettings& given);
    // Addresses another device answers at (the computer's own, other
    // converters'): a static address among them is refused.
    void SetAddressesInUse(std::vector<platform::Ipv4> addresses) { inUse_ = std::move(addresses); }
    // The settings to write: the fields, the login password's state and a
    // requested password change.
    ConfigMemo Desired(const SettingsInput& input) const;
    // Lets the model write what differs from what was read.
    bool Write(const SettingsInput& input);
    // Asks the converter to restart; false when the request could not be sent.
    bool Restart();
    // Forgets the login password and a requested change, releases the model
    // (closing its connection).
    void Close();

    bool HasModel() const { return model_ != nullptr; }
    int Generation() const { return generation_; }
    bool PasswordChangeRequested() const { return changePassword_; }
    const ConfigMemo& Device() const { return device_; }
    const std::string& LoginPassword() const { return loginPassword_; }
    // The text key of the last message the session or its model showed
    // ("WRONG_PASSWORD", "TIME_OUT", "WRONG_VALUE" + field, ...); empty for
    // a text of the transport library's own; ConfigModel::kBadReplyKey when
    // a read failed on a reply that was not whole. For callers that classify
    // failures; cleared by each operation.
    const std::string& LastErrorKey() const { return lastErrorKey_; }

private:
    void ShowError(std::string_view key);
    void ShowWrongValue(std::string_view fieldKey);
    void TakeModelError();

    ModelFactory makeModel_;
    ports::MessageBox& messages_;
    const lang::Language& texts_;
    Pause pause_;
    std::unique_ptr<ConfigModel> model_;
    ConfigMemo device_;
    std::string loginPassword_;
    bool changePassword_ = false;
    int generation_ = 0;
    std::string lastErrorKey_;
    std::vector<platform::Ipv4> inUse_;
};

}  // namespace corvane::config
