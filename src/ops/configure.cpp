#include "ops/configure.h"

#include <charconv>

#include "config/config_model.h"
#include "ops/exit_codes.h"
#include "platform/net/ipv4.h"

namespace corvane::ops {
namespace {

std::string Shown(const std::string& text) { return text.substr(0, text.find('\0')); }

Failure FailureOf(const std::string& key, const std::string& message) {
    if (key == "WRONG_PASSWORD") return {kExitLoginRefused, "login_refused", message};
    if (key == "TIME_OUT") return {kExitFailed, "time_out", message};
    if (key == "COMMUNICATION_ERROR") return {kExitFailed, "communication_error", message};
    if (key == "NAO_SALVAR_DADOS") return {kExitFailed, "write_refused", message};
    if (key == config::ConfigModel::kBadReplyKey) {
        return {kExitFailed, "bad_reply", "the converter's reply was not a whole reply to the command"};
    }
    if (key.rfind("WRONG_VALUE", 0) == 0 || key == "CANT_BE_NULL") return {kExitUsage, "invalid_value", message};
    return {kExitFailed, "connect_failed", message};
}

// The converter that answers for `target`, or the result's failure.
bool ResolveInto(Context& context, const Target& target, ConverterResult& result) {
    if (target.kind == Target::Kind::kAddress) {
        const auto networks = context.sockets.LocalIpv4Networks();
        if (const auto why = TargetAddressProblem(target.address, networks.value_or(std::vector<platform::Ipv4Network>{}))) {
            result.failure = Failure{kExitUsage, "invalid_target", target.text + ": " + *why};
            return false;
        }
    }
    Resolved resolved = Resolve(context, target);
    result.found = std::move(resolved.converter);
    if (result.found) return true;
    if (resolved.interrupted) {
        result.failure = Failure{kExitInterrupted, "interrupted", "interrupted"};
    } else if (!resolved.conflict.empty()) {
        result.failure = Failure{kExitFailed, "conflict", resolved.conflict};
    } else {
        result.failure = Failure{kExitNotFound, "no_answer", "no converter answered for " + target.text};
    }
    return false;
}

// The computer's own addresses.
std::vector<platform::Ipv4> LocalAddresses(Context& context) {
    std::vector<platform::Ipv4> addresses;
    for (const platform::Ipv4Network& network : context.sockets.LocalIpv4Networks().value_or(
             std::vector<platform::Ipv4Network>{})) {
        addresses.push_back(network.address);
    }
    return addresses;
}

// Who holds `address` other than the converter with `mac`: this computer, or
// a device that answers a request there (asked for a second). Nothing when
// it is free.
std::optional<std::string> AddressHolder(Context& context, platform::Ipv4 address, const std::string& mac) {
    const auto local = LocalAddresses(context);
    if (std::find(local.begin(), local.end(), address) != local.end()) return "an address of this computer";
    DiscoverOptions ask;
    ask.addresses = {address.Value()};
    ask.timeoutMs = 1000;
    for (const FoundConverter& f : Discover(context, ask).converters) {
        if (f.item.IpAddress == address.Text() && f.item.MacAddress != mac) return f.item.MacAddress + " answers there already";
    }
    return std::nullopt;
}

// The failure of a wait for a restarted converter that did not answer.
Failure NoAnswerAfterRestart(const Resolved& back, const std::string& mac) {
    if (back.interrupted) return {kExitInterrupted, "interrupted", "interrupted while waiting"};
    if (!back.conflict.empty()) return {kExitFailed, "conflict", back.conflict};
    return {kExitFailed, "no_answer_after_restart", mac + " did not answer after its restart"};
}

// A session connected and logged in to `found`, or the result's failure.
std::unique_ptr<config::ConfigSession> Connect(Context& context, ConfigEnvironment& env, const FoundConverter& found,
                                               ConverterResult& result, std::string* usedPassword = nullptr) {
    const discovery::TEthernetItem& item = found.item;
    std::string password;
    if (item.HasPassword) {
        const auto given = env.password(found);
        if (!given) {
            result.failure = Failure{kExitUsage, "password_needed",
                                     item.MacAddress + " is protected by a password: give --password-file, "
                                                       "CORVANE_PASSWORD, or run on a terminal to be asked"};
            return nullptr;
        }
        password = *given;
    }
    if (usedPassword) *usedPassword = password;
    env.captured.Clear();
    auto session = std::make_unique<config::ConfigSession>(env.makeModel, env.captured, context.configTexts,
                                                           [&context](int ms) { context.clock.SleepMs(ms); });
    const int generation = item.FirmwareGeneration();
    if (!session->CreateModel(generation, generation == 1 ? env.libraryPathV1 : env.libraryPathV2)) {
        result.failure = Failure{kExitFailed, "library_error", env.captured.LastError()};
        return nullptr;
    }
    if (!session->OpenAndLogin(item.IpAddress, item.CommandPort, password, item.HasPassword)) {
        result.failure = FailureOf(session->LastErrorKey(), env.captured.LastError());
        if (result.failure->message.empty()) result.failure->message = "no connection to " + item.IpAddress;
        return nullptr;
    }
    return session;
}

bool RefusesConfiguration(Context& context, const FoundConverter& found, ConverterResult& result) {
    if (found.item.ModelKind == discovery::kModelPlain) return false;
    result.failure = Failure{kExitFailed, "not_configurable", context.mainTexts.GetText("CONFIG_TCP_WEB")};
    return true;
}

std::optional<std::int64_t> WholeNumber(const std::string& text, std::int64_t max) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > max) return std::nullopt;
    return value;
}

// The fields with the request applied; `generation` 0 applies what every
// generation has (the request's own check).
config::SettingsInput Apply(config::SettingsInput input, const SetRequest& r) {
    if (r.name) input.deviceName = *r.name;
    if (r.dhcp) input.ipMode = *r.dhcp ? config::kIpModeDhcp : config::kIpModeStatic;
    if (r.ip) input.ipAddress = *r.ip;
    if (r.netmask) input.netmask = *r.netmask;
    if (r.gateway) input.gateway = *r.gateway;
    if (r.commandPort) input.commandPort = *r.commandPort;
    if (r.operationPort) input.listenPort = *r.operationPort;
    if (r.filter) {
        input.ipFilter = *r.filter != "off";
        if (input.ipFilter) {
            const std::size_t dash = r.filter->find('-');
            input.filterStartIp = r.filter->substr(0, dash);
            input.filterEndIp = dash == std::string::npos ? std::string() : r.filter->substr(dash + 1);
        }
    }
    if (r.baudRate) input.baudRate = WholeNumber(*r.baudRate, 0xFFFFFFFFll);
    if (r.packetTimeout) input.packTimeout = WholeNumber(*r.packetTimeout, 0xFFFF);
    return input;
}

// The settings of `desired` that differ from `device`, by their record keys.
std::vector<std::string> Differences(const config::ConfigMemo& device, const config::ConfigMemo& desired,
                                     int generation) {
    std::vector<std::string> keys;
    auto check = [&](bool differs, const char* key) {
        if (differs) keys.emplace_back(key);
    };
    check(Shown(device.GetDeviceName()) != Shown(desired.GetDeviceName()), "name");
    check(device.GetIpMode() != desired.GetIpMode(), "ip_mode");
    check(Shown(device.GetIpAddress()) != Shown(desired.GetIpAddress()), "ip");
    check(Shown(device.GetNetmask()) != Shown(desired.GetNetmask()), "netmask");
    check(Shown(device.GetGateway()) != Shown(desired.GetGateway()), "gateway");
    check(device.GetCommandPort() != desired.GetCommandPort(), "command_port");
    check(device.GetListenPort() != desired.GetListenPort(), "operation_port");
    check(device.GetIpFilter() != desired.GetIpFilter() ||
              Shown(device.GetFilterStartIp()) != Shown(desired.GetFilterStartIp()) ||
              Shown(device.GetFilterEndIp()) != Shown(desired.GetFilterEndIp()),
          "ip_filter");
    if (generation != 1) {
        check(device.GetBaudRate() != desired.GetBaudRate(), "baud_rate");
        check(device.GetPackTimeout() != desired.GetPackTimeout(), "packet_timeout");
    }
    return keys;
}

Record FailureRecord(const ConverterResult& result) {
    Record r = Record::object();
    r["target"] = result.target;
    r["mac"] = result.found ? result.found->item.MacAddress : std::string();
    r["ip"] = result.found ? result.found->item.IpAddress : std::string();
    r["result"] = "failed";
    r["error_code"] = result.failure->code;
    r["error"] = result.failure->message;
    return r;
}

// A failed result's record: the target and the error, added to what the
// record already says of the converter (a mismatch keeps its settings lists).
ConverterResult Finished(ConverterResult result) {
    if (!result.failure) return result;
    if (!result.record.contains("result")) {
        result.record = FailureRecord(result);
    } else {
        result.record["error_code"] = result.failure->code;
        result.record["error"] = result.failure->message;
    }
    return result;
}

}  // namespace

unsigned CapturedMessages::Show(const std::string& text, const std::string&, ports::MsgKind kind, unsigned buttons,
                                int) {
    if (kind == ports::MsgKind::Error || kind == ports::MsgKind::Warning) lastError_ = text;
    return (buttons & ports::kMsgOk) ? ports::kMsgOk : (buttons & (~buttons + 1));
}

Record SettingsRecord(const discovery::TEthernetItem& item, const config::ConfigMemo& s) {
    const bool second = item.FirmwareGeneration() != 1;
    Record r = Record::object();
    r["mac"] = item.MacAddress;
    r["ip"] = item.IpAddress;
    r["generation"] = second ? 2 : 1;
    r["model"] = Shown(s.GetModelName());
    r["firmware"] = Shown(s.GetFirmwareVersion());
    r["name"] = Shown(s.GetDeviceName());
    r["ip_mode"] = s.GetIpMode() == config::kIpModeDhcp ? "dhcp" : "static";
    r["netmask"] = Shown(s.GetNetmask());
    r["gateway"] = Shown(s.GetGateway());
    r["command_port"] = s.GetCommandPort();
    r["operation_port"] = s.GetListenPort();
    r["ip_filter"] = {{"enabled", s.GetIpFilter()},
                      {"start", Shown(s.GetFilterStartIp())},
                      {"end", Shown(s.GetFilterEndIp())}};
    r["baud_rate"] = second ? Record(static_cast<std::uint32_t>(s.GetBaudRate())) : Record(nullptr);
    r["packet_timeout"] = second ? Record(static_cast<std::uint16_t>(s.GetPackTimeout())) : Record(nullptr);
    return r;
}

ConverterResult GetSettings(Context& context, ConfigEnvironment& env, const Target& target) {
    ConverterResult result;
    result.target = target.text;
    if (!ResolveInto(context, target, result)) return Finished(std::move(result));
    return GetSettingsOf(context, env, *result.found, target.text);
}

ConverterResult GetSettingsOf(Context& context, ConfigEnvironment& env, const FoundConverter& found,
                              const std::string& targetText) {
    ConverterResult result;
    result.target = targetText;
    result.found = found;
    if (RefusesConfiguration(context, *result.found, result)) return Finished(std::move(result));
    auto session = Connect(context, env, *result.found, result);
    if (!session) return Finished(std::move(result));
    if (!session->Read()) {
        result.failure = FailureOf(session->LastErrorKey(), env.captured.LastError());
        return Finished(std::move(result));
    }
    result.record = SettingsRecord(result.found->item, session->Device());
    return result;
}

std::optional<Failure> CheckRequest(const SetRequest& request, const lang::Language& configTexts) {
    if (request.filter && *request.filter != "off" && request.filter->find('-') == std::string::npos) {
        return Failure{kExitUsage, "invalid_value", "--filter takes START-END or off"};
    }
    if (request.baudRate && !WholeNumber(*request.baudRate, 0xFFFFFFFFll)) {
        return Failure{kExitUsage, "invalid_value", "--baud takes a whole number from 0 to 4294967295"};
    }
    if (request.packetTimeout && !WholeNumber(*request.packetTimeout, 0xFFFF)) {
        return Failure{kExitUsage, "invalid_value", "--packet-timeout takes a whole number from 0 to 65535"};
    }
    if (request.newPassword && request.noPassword) {
        return Failure{kExitUsage, "invalid_value", "--new-password-file and --no-password exclude each other"};
    }
    // The window's validation of the values given, the others standing in
    // (unchecked): nothing is sent for a value that can never pass.
    config::SettingsInput neutral;
    neutral.deviceName = "-";
    neutral.ipAddress = neutral.netmask = neutral.gateway = "0.0.0.0";
    neutral.commandPort = neutral.listenPort = "1";
    config::SettingsInput input = Apply(neutral, request);
    if (request.newPassword) input.newPassword = input.retypedPassword = *request.newPassword;
    config::GivenSettings given;
    given.name = request.name.has_value();
    given.ip = request.ip.has_value();
    given.netmask = request.netmask.has_value();
    given.gateway = request.gateway.has_value();
    given.filter = request.filter.has_value();
    CapturedMessages captured;
    config::ConfigSession check({}, captured, configTexts, [](int) {});
    if (!check.Validate(input, given)) return FailureOf(check.LastErrorKey(), captured.LastError());
    return std::nullopt;
}

ConverterResult SetSettings(Context& context, ConfigEnvironment& env, const Target& target,
                            const SetRequest& request) {
    ConverterResult result;
    result.target = target.text;
    if (auto failure = CheckRequest(request, context.configTexts)) {
        result.failure = std::move(failure);
        return Finished(std::move(result));
    }
    if (!ResolveInto(context, target, result)) return Finished(std::move(result));
    // A new static address that another device answers at is refused, as
    // apply refuses it, before the converter is asked anything.
    SetRequest checked = request;
    if (request.ip && !request.dhcp.value_or(false)) {
        if (const auto ip = platform::Ipv4::Parse(*request.ip)) {
            // An address that reaches a whole network of this computer's is
            // never asked (nor can a converter hold it).
            const auto networks = context.sockets.LocalIpv4Networks();
            auto holder = TargetAddressProblem(*ip, networks.value_or(std::vector<platform::Ipv4Network>{}));
            if (!holder) holder = AddressHolder(context, *ip, result.found->item.MacAddress);
            if (holder) {
                result.failure = Failure{kExitUsage, "invalid_value",
                                         context.configTexts.GetText("WRONG_VALUE") +
                                             context.configTexts.GetText("IP_ADDRESS") + " (" + ip->Text() + ": " +
                                             *holder + ")"};
                return Finished(std::move(result));
            }
        }
    }
    checked.addressesInUse = LocalAddresses(context);
    return SetSettingsOn(context, env, *result.found, checked, target.text);
}

ConverterResult SetSettingsOn(Context& context, ConfigEnvironment& env, const FoundConverter& found,
                              const SetRequest& request, const std::string& targetText) {
    ConverterResult result;
    result.target = targetText;
    result.found = found;
    if (RefusesConfiguration(context, found, result)) return Finished(std::move(result));
    const int generation = found.item.FirmwareGeneration();
    if (generation == 1) {
        const char* missing = request.baudRate        ? "has no baud rate setting"
                              : request.packetTimeout ? "has no packet time-out setting"
                              : request.noPassword    ? "cannot switch its password off (give a new password instead)"
                                                      : nullptr;
        if (missing != nullptr) {
            result.failure = Failure{kExitUsage, "unsupported_setting",
                                     found.item.MacAddress + " is of the first generation, which " + missing};
            return Finished(std::move(result));
        }
    }

    std::string loginPassword;
    auto session = Connect(context, env, found, result, &loginPassword);
    if (!session) return Finished(std::move(result));
    if (!session->Read()) {
        result.failure = FailureOf(session->LastErrorKey(), env.captured.LastError());
        return Finished(std::move(result));
    }
    config::SettingsInput input = Apply(session->Fields(), request);
    const bool protectedNow = found.item.HasPassword;
    if (request.newPassword) {
        input.oldPassword = protectedNow ? loginPassword : std::string();
        input.newPassword = input.retypedPassword = *request.newPassword;
    } else if (request.noPassword && protectedNow) {
        input.oldPassword = loginPassword;
    }
    session->SetAddressesInUse(request.addressesInUse);
    if (!session->Validate(input)) {
        result.failure = FailureOf(session->LastErrorKey(), env.captured.LastError());
        return Finished(std::move(result));
    }
    const config::ConfigMemo desired = session->Desired(input);
    std::vector<std::string> written = Differences(session->Device(), desired, generation);
    if (session->PasswordChangeRequested()) written.emplace_back("password");

    Record& r = result.record;
    r["target"] = targetText;
    r["mac"] = found.item.MacAddress;
    r["ip"] = found.item.IpAddress;  // where it answers after the restart, below
    const Record before = SettingsRecord(found.item, session->Device());
    r["old"] = before;
    if (request.dryRun) {
        Record after = SettingsRecord(found.item, desired);
        after["ip"] = Shown(desired.GetIpAddress());  // the record's address is where it answers now
        Record changed = Record::object();
        for (const std::string& key : written) changed[key] = key == "password" ? Record("(new)") : after[key];
        r["result"] = "dry_run";
        r["written"] = written;
        r["new"] = changed;
        return result;
    }
    if (written.empty()) {
        r["result"] = "unchanged";
        r["written"] = Record::array();
        r["differs"] = Record::array();
        return result;
    }
    if (!session->Write(input)) {
        result.failure = FailureOf(session->LastErrorKey(), env.captured.LastError());
        return Finished(std::move(result));
    }
    r["written"] = written;

    // What to compare the converter's settings with afterwards.
    auto compare = [&](const config::ConfigMemo& readBack) {
        std::vector<std::string> differs;
        const auto now = Differences(readBack, desired, generation);
        for (const std::string& key : written) {
            // An address given by DHCP is the server's to choose.
            if (desired.GetIpMode() == config::kIpModeDhcp && (key == "ip" || key == "netmask" || key == "gateway")) {
                continue;
            }
            if (std::find(now.begin(), now.end(), key) != now.end()) differs.push_back(key);
        }
        return differs;
    };

    if (!request.restart) {
        // The converter keeps what it stored until it restarts: read that back.
        if (!session->Read()) {
            result.failure = FailureOf(session->LastErrorKey(), env.captured.LastError());
            return Finished(std::move(result));
        }
        const auto differs = compare(session->Device());
        r["result"] = differs.empty() ? "written" : "mismatch";
        r["differs"] = differs;
        if (!differs.empty()) result.failure = Failure{kExitFailed, "mismatch", "the settings read back differ"};
        return Finished(std::move(result));
    }

    session->Restart();
    session.reset();
    context.clock.SleepMs(static_cast<int>(kRestartSettleMs));
    // Where it comes back: the address asked for, or wherever DHCP puts it.
    const bool dhcp = desired.GetIpMode() == config::kIpModeDhcp;
    // A static address was validated: its text is a dotted address.
    const platform::Ipv4 address =
        dhcp ? platform::Ipv4() : platform::Ipv4::ParseField(Shown(desired.GetIpAddress())).value_or(platform::Ipv4());
    const Resolved answered =
        WaitForAnswer(context, address.Value(), found.item.MacAddress, request.answerWaitMs, kAnswerRepeatMs);
    if (!answered.converter) {
        result.failure = NoAnswerAfterRestart(answered, found.item.MacAddress);
        return Finished(std::move(result));
    }
    const FoundConverter* back = &*answered.converter;
    result.found = *back;
    r["ip"] = back->item.IpAddress;
    const std::string password = request.newPassword ? *request.newPassword : loginPassword;
    ConfigEnvironment readEnv{env.makeModel, env.captured, env.libraryPathV1, env.libraryPathV2,
                              [&](const FoundConverter&) -> std::optional<std::string> { return password; }};
    ConverterResult readBack;
    auto verify = Connect(context, readEnv, *back, readBack);
    if (!verify) {
        if (readBack.failure && readBack.failure->code == "login_refused" && request.newPassword) {
            r["result"] = "mismatch";
            r["differs"] = Record::array({"password"});
            result.failure = Failure{kExitFailed, "mismatch", "the new password was refused after the restart"};
        } else {
            result.failure = readBack.failure;
        }
        return Finished(std::move(result));
    }
    if (!verify->Read()) {
        result.failure = FailureOf(verify->LastErrorKey(), env.captured.LastError());
        return Finished(std::move(result));
    }
    const auto differs = compare(verify->Device());
    r["result"] = differs.empty() ? "verified" : "mismatch";
    r["differs"] = differs;
    if (!differs.empty()) result.failure = Failure{kExitFailed, "mismatch", "the settings read back differ"};
    return Finished(std::move(result));
}

ConverterResult RestartConverter(Context& context, ConfigEnvironment& env, const Target& target,
                                 std::uint32_t answerWaitMs) {
    ConverterResult result;
    result.target = target.text;
    if (!ResolveInto(context, target, result)) return Finished(std::move(result));
    const FoundConverter found = *result.found;
    {
        auto session = Connect(context, env, found, result);
        if (!session) return Finished(std::move(result));
        session->Restart();
    }
    context.clock.SleepMs(static_cast<int>(kRestartSettleMs));
    const auto address = platform::Ipv4::Parse(found.item.IpAddress);
    const Resolved answered = WaitForAnswer(context, address.value_or(platform::Ipv4()).Value(), found.item.MacAddress,
                                            answerWaitMs, kAnswerRepeatMs);
    if (!answered.converter) {
        result.failure = NoAnswerAfterRestart(answered, found.item.MacAddress);
        return Finished(std::move(result));
    }
    const FoundConverter* back = &*answered.converter;
    result.record = {{"target", target.text}, {"mac", back->item.MacAddress}, {"ip", back->item.IpAddress},
                     {"result", "restarted"}};
    return result;
}

}  // namespace corvane::ops
