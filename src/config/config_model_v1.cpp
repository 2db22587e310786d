#include "config/config_model_v1.h"

#include <algorithm>

#include "config/reply_v1.h"
#include "lang/codepage.h"

namespace corvane::config {
namespace {

constexpr const char* kCrLf = "\r\n";

}  // namespace

bool ConfigModelConvV1::Login(const std::string& password, bool usePassword) {
    std::string command = "$LOG";
    bool encodable = true;
    if (usePassword) {
        const auto bytes = lang::Utf8ToCp1252(password);
        encodable = bytes.has_value();
        command += Cipher.EncipherText(bytes.value_or(std::string()));
    }
    command += kCrLf;

    ReplyBuffer reply{};
    // A password that no converter can hold is never sent: it is wrong.
    if (encodable) {
        Send(command, kFrameFirstGeneration);
        // A converter that says nothing has refused nothing: that is a
        // time-out, not a wrong password.
        if (!WaitReply(reply)) {
            ShowError("TIME_OUT");
            Network->Close();
            return false;
        }
        if (IsLoginReplyAccepted(reply)) return true;
    }
    ShowError("WRONG_PASSWORD");
    Network->Close();
    return false;
}

bool ConfigModelConvV1::ReadSettings(ConfigMemo& record) {
    for (const std::string_view command : kReadCommandsV1) {
        ReplyBuffer reply{};
        Send(std::string(command) + kCrLf, kFrameFirstGeneration);
        if (!WaitReply(reply)) return false;
        if (!StoreReadReply(command, reply, record)) {
            // Not a whole reply to this command: the read fails, with
            // nothing shown here (the window says the read failed).
            NoteError(kBadReplyKey);
            return false;
        }
    }
    return true;
}

bool ConfigModelConvV1::WriteOne(const std::string& command, const std::string& value,
                                 std::string_view fieldKey) {
    const auto bytes = lang::Utf8ToCp1252(value);
    // A line end or any other control character would end the command
    // early and start another: such a value is never sent.
    const auto isControl = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    };
    if (!bytes || std::any_of(bytes->begin(), bytes->end(), isControl)) {
        ShowWrongValue(fieldKey);
        return false;
    }
    ReplyBuffer reply{};
    Send(command + *bytes + kCrLf, kFrameFirstGeneration);
    if (!WaitReply(reply)) {
        ShowError("COMMUNICATION_ERROR");
        return false;
    }
    if (!IsWriteAcknowledged(command, reply)) {
        ShowWrongValue(fieldKey);
        return false;
    }
    return true;
}

bool ConfigModelConvV1::WriteSettings(const ConfigMemo& current, const ConfigMemo& desired) {
    const bool staticIp = desired.GetIpMode() == kIpModeStatic;
    struct Write {
        bool needed;
        const char* command;
        std::string value;
        const char* fieldKey;
    };
    const Write writes[] = {
        {current.GetDeviceName() != desired.GetDeviceName(), "$SBN", desired.GetDeviceName(), "DEVICE_NAME"},
        {current.GetIpMode() != desired.GetIpMode(), "$SLC", std::to_string(desired.GetIpMode()), "IP_MODE"},
        {staticIp && current.GetIpAddress() != desired.GetIpAddress(), "$SLI", desired.GetIpAddress(), "IP_ADDRESS"},
        {staticIp && current.GetNetmask() != desired.GetNetmask(), "$SLN", desired.GetNetmask(), "NETMASK"},
        {staticIp && current.GetGateway() != desired.GetGateway(), "$SLG", desired.GetGateway(), "GATEWAY"},
        {current.GetCommandPort() != desired.GetCommandPort(), "$SBC", std::to_string(desired.GetCommandPort()),
         "COMMAND_PORT"},
        {current.GetListenPort() != desired.GetListenPort(), "$SVP", std::to_string(desired.GetListenPort()),
         "LISTEN_PORT"},
        // Only a requested new password is sent: a save that changes no
        // password must leave the converter's password as it is.
        {desired.GetPasswordEnabled() && !desired.GetPassword().empty(), "$SBP", desired.GetPassword(), "PASSWORD"},
        {current.GetIpFilter() != desired.GetIpFilter(), "$SOF", desired.GetIpFilter() ? "1" : "0", "IP_FILTERING"},
        {current.GetFilterStartIp() != desired.GetFilterStartIp() ||
             current.GetFilterEndIp() != desired.GetFilterEndIp(),
         "$SOI", desired.GetFilterStartIp() + ":" + desired.GetFilterEndIp(), "START_END_IP"},
    };
    for (const Write& write : writes) {
        if (write.needed && !WriteOne(write.command, write.value, write.fieldKey)) return false;
    }
    return true;
}

bool ConfigModelConvV1::Restart() { return Send("$SYCR\r\n", kFrameFirstGeneration); }

}  // namespace corvane::config
