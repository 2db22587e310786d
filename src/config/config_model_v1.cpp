#include "config/config_model_v1.h"

#include "lang/codepage.h"

namespace corvane::config {
namespace {

constexpr const char* kCrLf = "\r\n";

// The value of a read reply: without its 4-character prefix and CR LF.
std::string ReplyValue(const std::string& reply) {
    if (reply.size() < 6) return {};
    return reply.substr(4, reply.size() - 6);
}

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
        if (WaitReply(reply) && ReplyText(reply) == "%LOGOK\r\n") return true;
    }
    ShowError("WRONG_PASSWORD");
    Network->Close();
    return false;
}

bool ConfigModelConvV1::ReadSettings(ConfigMemo& record) {
    struct Read {
        const char* command;
        void (*store)(ConfigMemo&, const std::string&);
    };
    static constexpr Read kReads[] = {
        {"$GBM", [](ConfigMemo& r, const std::string& v) {
             r.SetModelName(v == "PLMA-902" ? std::string("NXR-730") : lang::Cp1252ToUtf8(v));
         }},
        {"$GBV", [](ConfigMemo& r, const std::string& v) { r.SetFirmwareVersion(lang::Cp1252ToUtf8(v)); }},
        {"$GBN", [](ConfigMemo& r, const std::string& v) { r.SetDeviceName(lang::Cp1252ToUtf8(v)); }},
        {"$GLC", [](ConfigMemo& r, const std::string& v) { r.SetIpMode(static_cast<std::int32_t>(AtoL(v))); }},
        {"$GLI", [](ConfigMemo& r, const std::string& v) { r.SetIpAddress(lang::Cp1252ToUtf8(v)); }},
        {"$GLN", [](ConfigMemo& r, const std::string& v) { r.SetNetmask(lang::Cp1252ToUtf8(v)); }},
        {"$GLG", [](ConfigMemo& r, const std::string& v) { r.SetGateway(lang::Cp1252ToUtf8(v)); }},
        {"$GBC", [](ConfigMemo& r, const std::string& v) { r.SetCommandPort(static_cast<std::int32_t>(AtoL(v))); }},
        {"$GVP", [](ConfigMemo& r, const std::string& v) { r.SetListenPort(static_cast<std::int32_t>(AtoL(v))); }},
        {"$GOF", [](ConfigMemo& r, const std::string& v) { r.SetIpFilter(AtoL(v) != 0); }},
        {"$GOI", [](ConfigMemo& r, const std::string& v) {
             // "start:end"; a value without a colon is taken as the start alone.
             const std::size_t colon = v.find(':');
             r.SetFilterStartIp(lang::Cp1252ToUtf8(v.substr(0, colon)));
             r.SetFilterEndIp(colon == std::string::npos ? std::string()
                                                         : lang::Cp1252ToUtf8(v.substr(colon + 1)));
         }},
    };
    for (const Read& read : kReads) {
        ReplyBuffer reply{};
        Send(std::string(read.command) + kCrLf, kFrameFirstGeneration);
        if (!WaitReply(reply)) return false;
        read.store(record, ReplyValue(ReplyText(reply)));
    }
    return true;
}

bool ConfigModelConvV1::WriteOne(const std::string& command, const std::string& value,
                                 std::string_view fieldKey) {
    const auto bytes = lang::Utf8ToCp1252(value);
    if (!bytes) {
        ShowWrongValue(fieldKey);
        return false;
    }
    ReplyBuffer reply{};
    Send(command + *bytes + kCrLf, kFrameFirstGeneration);
    if (!WaitReply(reply)) {
        ShowError("COMMUNICATION_ERROR");
        return false;
    }
    if (ReplyText(reply) != "%" + command.substr(1) + "OK\r\n") {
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
