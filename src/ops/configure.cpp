#include "ops/configure.h"

#include <algorithm>
#include <charconv>

#include "config/change_log.h"
#include "config/config_model.h"
#include "ops/exit_codes.h"
#include "ops/settings.h"
#include "platform/net/ipv4.h"

namespace corvane::ops {
namespace {

Failure FailureOf(const std::string& key, const std::string& message) {
    if (key == "WRONG_PASSWORD") return {kExitLoginRefused, "login_refused", message};
    if (key == "TIME_OUT") return {kExitFailed, "time_out", message};
    if (key == "COMMUNICATION_ERROR") return {kExitFailed, "communication_error", message};
    // The window's table has no text of its own for it in most languages:
    // the command line says it in plain English.
    if (key == "NAO_SALVAR_DADOS") return {kExitFailed, "write_refused", "the converter refused to store the settings"};
    if (key == config::ConfigModel::kBadReplyKey) {
        return {kExitFailed, "bad_reply", "the converter's reply was not a whole reply to the command"};
    }
    if (key.rfind("WRONG_VALUE", 0) == 0 || key == "CANT_BE_NULL") return {kExitUsage, "invalid_value", message};
    return {kExitFailed, "connect_failed", message};
}

}  // namespace

bool ResolveInto(Context& context, const Target& target, ConverterResult& result) {
    if (target.kind == Target::Kind::kAddress) {
        const auto networks = context.shared.sockets.LocalIpv4Networks();
        if (const auto why =
                TargetAddressProblem(target.address, networks.value_or(std::vector<platform::Ipv4Network>{}))) {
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

namespace {

// The computer's own addresses.
std::vector<platform::Ipv4> LocalAddresses(Context& context) {
    std::vector<platform::Ipv4> addresses;
    for (const platform::Ipv4Network& network :
         context.shared.sockets.LocalIpv4Networks().value_or(std::vector<platform::Ipv4Network>{})) {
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
        if (f.item.IpAddress == address.Text() && f.item.MacAddress != mac)
            return f.item.MacAddress + " answers there already";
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
// The password is `known`, else the run's for the converter.
std::unique_ptr<config::ConfigSession> Connect(Context& context, const FoundConverter& found, ConverterResult& result,
                                               std::string* usedPassword = nullptr,
                                               const std::string* known = nullptr) {
    const discovery::TEthernetItem& item = found.item;
    std::string password;
    if (item.HasPassword) {
        const auto given = known ? std::optional<std::string>(*known) : context.shared.password(found);
        if (!given) {
            result.failure = Failure{kExitUsage, "password_needed",
                                     item.MacAddress + " is protected by a password: give --password-file, "
                                                       "CORVANE_PASSWORD, or run on a terminal to be asked"};
            return nullptr;
        }
        password = *given;
    }
    if (usedPassword) *usedPassword = password;
    context.captured->Clear();
    auto session =
        std::make_unique<config::ConfigSession>(*context.makeModel, *context.captured, context.shared.configTexts,
                                                [&context](int ms) { context.shared.clock.SleepMs(ms); });
    const int generation = item.FirmwareGeneration();
    if (!session->CreateModel(generation,
                              generation == 1 ? context.shared.libraryPathV1 : context.shared.libraryPathV2)) {
        result.failure = Failure{kExitFailed, "library_error", context.captured->LastError()};
        return nullptr;
    }
    if (!session->OpenAndLogin(item.IpAddress, item.CommandPort, password, item.HasPassword)) {
        result.failure = FailureOf(session->LastErrorKey(), context.captured->LastError());
        if (result.failure->message.empty()) result.failure->message = "no connection to " + item.IpAddress;
        return nullptr;
    }
    return session;
}

bool RefusesConfiguration(Context& context, const FoundConverter& found, ConverterResult& result) {
    if (found.item.ModelKind == discovery::kModelPlain) return false;
    result.failure = Failure{kExitFailed, "not_configurable", context.shared.mainTexts.GetText("CONFIG_TCP_WEB")};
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
// record already says of the converter (what was read, written and where it
// was sent stay, so that a failure after a write loses none of it; a
// mismatch keeps its settings lists).
ConverterResult Finished(ConverterResult result) {
    if (!result.failure) return result;
    if (!result.record.contains("mac")) {
        result.record = FailureRecord(result);
        return result;
    }
    if (!result.record.contains("result")) result.record["result"] = "failed";
    result.record["error_code"] = result.failure->code;
    result.record["error"] = result.failure->message;
    return result;
}

// Sleeps `ms` in short slices; false, at once, when the context's wait is
// cancelled (nobody waits for the converter any more).
bool PauseUnlessCancelled(Context& context, int ms) {
    constexpr int kSliceMs = 50;
    for (int slept = 0; slept < ms; slept += kSliceMs) {
        if (context.progress.IsCancelled()) return false;
        context.shared.clock.SleepMs(std::min(kSliceMs, ms - slept));
    }
    return !context.progress.IsCancelled();
}

// The change made on `item` (where it was sent), logged with how it ended.
void LogChange(Context& context, const char* verb, const discovery::TEthernetItem& item,
               std::vector<config::SettingChange> changes, bool restart, const ConverterResult& result) {
    if (context.shared.changeLog == nullptr) return;
    config::ChangeEntry entry;
    entry.tool = context.shared.tool.empty() ? config::kToolCommandLine : context.shared.tool;
    entry.verb = context.shared.verb.empty() ? verb : context.shared.verb;
    entry.mac = item.MacAddress;
    entry.ip = item.IpAddress;
    entry.generation = item.FirmwareGeneration();
    entry.changes = std::move(changes);
    entry.restart = restart;
    entry.result = result.record.value("result", result.failure ? "failed" : "");
    if (result.failure) entry.error = result.failure->message;
    context.shared.changeLog->Append(entry);
}

}  // namespace

unsigned CapturedMessages::Show(const std::string& text, const std::string&, ports::MsgKind kind, unsigned buttons,
                                int) {
    if (kind == ports::MsgKind::Error || kind == ports::MsgKind::Warning) lastError_ = text;
    return (buttons & ports::kMsgOk) ? ports::kMsgOk : (buttons & (~buttons + 1));
}

ConverterResult GetSettings(Context& context, const Target& target) {
    ConverterResult result;
    result.target = target.text;
    if (!ResolveInto(context, target, result)) return Finished(std::move(result));
    return GetSettingsOf(context, *result.found, target.text);
}

ConverterResult GetSettingsOf(Context& context, const FoundConverter& found, const std::string& targetText) {
    ConverterResult result;
    result.target = targetText;
    result.found = found;
    if (RefusesConfiguration(context, *result.found, result)) return Finished(std::move(result));
    auto session = Connect(context, *result.found, result);
    if (!session) return Finished(std::move(result));
    if (!session->Read()) {
        result.failure = FailureOf(session->LastErrorKey(), context.captured->LastError());
        return Finished(std::move(result));
    }
    result.settings = ConverterSettings::FromMemo(session->Device(), result.found->item.FirmwareGeneration());
    result.record = SettingsRecord(result.found->item, *result.settings);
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

ConverterResult SetSettings(Context& context, const Target& target, const SetRequest& request) {
    ConverterResult result;
    result.target = target.text;
    if (auto failure = CheckRequest(request, context.shared.configTexts)) {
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
            const auto networks = context.shared.sockets.LocalIpv4Networks();
            auto holder = TargetAddressProblem(*ip, networks.value_or(std::vector<platform::Ipv4Network>{}));
            if (!holder) holder = AddressHolder(context, *ip, result.found->item.MacAddress);
            if (holder) {
                result.failure = Failure{kExitUsage, "invalid_value",
                                         context.shared.configTexts.GetText("WRONG_VALUE") +
                                             context.shared.configTexts.GetText("IP_ADDRESS") + " (" + ip->Text() +
                                             ": " + *holder + ")"};
                return Finished(std::move(result));
            }
        }
    }
    checked.addressesInUse = LocalAddresses(context);
    return SetSettingsOn(context, *result.found, checked, target.text);
}

namespace {

// The phases of a change on one converter, each ending the result with its
// failure or handing on to the next.
class SettingsChange {
public:
    SettingsChange(Context& context, const FoundConverter& found, const SetRequest& request,
                   const std::string& targetText)
        : context_(context), found_(found), request_(request) {
        result_.target = targetText;
        result_.found = found;
    }

    ConverterResult Run() {
        if (RefusesConfiguration(context_, found_, result_) || !GenerationHasWhatIsAsked() || !ConnectAndRead() ||
            !ValidateAndPlan()) {
            return Finished(std::move(result_));
        }
        if (request_.dryRun) return DryRun();
        if (written_.empty()) return Unchanged();
        if (!Write()) return Finished(std::move(result_));
        if (!request_.restart) return ReadStoredBack();
        return RestartAndVerify();
    }

    // The change logged once it ended with `result`: a write attempted (even
    // one that failed on the way), with its restart when one was asked.
    void Log(const ConverterResult& result) {
        if (attempted_) LogChange(context_, "set", found_.item, changes_, restarted_, result);
    }

private:
    // The first generation has no baud rate, packet time-out, nor a way to
    // switch its password off.
    bool GenerationHasWhatIsAsked() {
        if (found_.item.FirmwareGeneration() != 1) return true;
        const char* missing = request_.baudRate        ? "has no baud rate setting"
                              : request_.packetTimeout ? "has no packet time-out setting"
                              : request_.noPassword    ? "cannot switch its password off (give a new password instead)"
                                                       : nullptr;
        if (missing == nullptr) return true;
        result_.failure = Failure{kExitUsage, "unsupported_setting",
                                  found_.item.MacAddress + " is of the first generation, which " + missing};
        return false;
    }

    bool ConnectAndRead() {
        session_ = Connect(context_, found_, result_, &loginPassword_);
        if (!session_) return false;
        if (session_->Read()) return true;
        result_.failure = FailureOf(session_->LastErrorKey(), context_.captured->LastError());
        return false;
    }

    // The request over the fields as read, validated as the window validates
    // them; what would be written.
    bool ValidateAndPlan() {
        input_ = Apply(session_->Fields(), request_);
        const bool protectedNow = found_.item.HasPassword;
        if (request_.newPassword) {
            input_.oldPassword = protectedNow ? loginPassword_ : std::string();
            input_.newPassword = input_.retypedPassword = *request_.newPassword;
        } else if (request_.noPassword && protectedNow) {
            input_.oldPassword = loginPassword_;
        }
        session_->SetAddressesInUse(request_.addressesInUse);
        if (!session_->Validate(input_)) {
            result_.failure = FailureOf(session_->LastErrorKey(), context_.captured->LastError());
            return false;
        }
        const int generation = found_.item.FirmwareGeneration();
        desiredMemo_ = session_->Desired(input_);
        before_ = ConverterSettings::FromMemo(session_->Device(), generation);
        desired_ = ConverterSettings::FromMemo(desiredMemo_, generation);
        // What the window's save would write: the settings that differ.
        changes_ = config::ChangedSettings(session_->Device(), desiredMemo_, generation);
        for (const config::SettingChange& c : changes_) written_.push_back(c.setting);
        Record& r = result_.record;
        r["target"] = result_.target;
        r["mac"] = found_.item.MacAddress;
        r["ip"] = found_.item.IpAddress;  // where it answers after the restart, below
        r["old"] = SettingsRecord(found_.item, before_);
        return true;
    }

    ConverterResult DryRun() {
        discovery::TEthernetItem after = found_.item;
        after.IpAddress = desired_.ip.Text();  // the record's address is where it answers now
        const Record planned = SettingsRecord(after, desired_);
        Record changed = Record::object();
        for (const std::string& key : written_) changed[key] = key == "password" ? Record("(new)") : planned[key];
        result_.record["result"] = "dry_run";
        result_.record["written"] = written_;
        result_.record["new"] = changed;
        return std::move(result_);
    }

    ConverterResult Unchanged() {
        result_.record["result"] = "unchanged";
        result_.record["written"] = Record::array();
        result_.record["differs"] = Record::array();
        return std::move(result_);
    }

    bool Write() {
        attempted_ = true;
        if (!session_->Write(input_)) {
            result_.failure = FailureOf(session_->LastErrorKey(), context_.captured->LastError());
            return false;
        }
        result_.record["written"] = written_;
        Progress("written");
        return true;
    }

    // Where the change stands, for a report made before it ends.
    void Progress(const char* state) {
        if (!request_.reportProgress) return;
        Record now = result_.record;
        now["result"] = state;
        request_.reportProgress(now);
    }

    // What was written and reads back otherwise (an address given by DHCP is
    // the server's to choose; a password is never read back: the login
    // after the restart checks it).
    std::vector<std::string> Differs(const config::ConfigMemo& readBack) const {
        const auto now = config::ChangedSettings(readBack, desiredMemo_, desired_.generation);
        std::vector<std::string> differs;
        for (const std::string& key : written_) {
            if (key == "password" || (desired_.dhcp && (key == "ip" || key == "netmask" || key == "gateway"))) continue;
            const bool differing =
                std::any_of(now.begin(), now.end(), [&](const config::SettingChange& c) { return c.setting == key; });
            if (differing) differs.push_back(key);
        }
        return differs;
    }

    // The settings of `session` read back and compared: `success` when all
    // is as written, else a mismatch.
    ConverterResult ReadBack(config::ConfigSession& session, const char* success) {
        if (!session.Read()) {
            result_.failure = FailureOf(session.LastErrorKey(), context_.captured->LastError());
            return Finished(std::move(result_));
        }
        const auto differs = Differs(session.Device());
        result_.record["result"] = differs.empty() ? success : "mismatch";
        result_.record["differs"] = differs;
        if (!differs.empty()) result_.failure = Failure{kExitFailed, "mismatch", "the settings read back differ"};
        return Finished(std::move(result_));
    }

    // The converter keeps what it stored until it restarts: read that back.
    ConverterResult ReadStoredBack() { return ReadBack(*session_, "written"); }

    // Restarted, found again where it was sent (exactly there for a static
    // address), logged in with the password it has now, read back.
    ConverterResult RestartAndVerify() {
        session_->Restart();
        restarted_ = true;
        session_.reset();
        const platform::Ipv4 address =
            desired_.dhcp ? platform::Ipv4() : desired_.ip.Value().value_or(platform::Ipv4());
        // Restarted: it is to answer where it was sent (a static address),
        // which the record says until it is found there.
        if (!desired_.dhcp) result_.record["ip"] = address.Text();
        result_.record["restarted"] = true;
        Progress("restarted_unverified");
        Resolved answered;
        if (PauseUnlessCancelled(context_, static_cast<int>(kRestartSettleMs))) {
            answered = WaitForAnswer(context_, address.Value(), found_.item.MacAddress, request_.answerWaitMs,
                                     kAnswerRepeatMs);
        } else {
            answered.interrupted = true;
        }
        if (!answered.converter) {
            if (answered.interrupted) result_.record["result"] = "restarted_unverified";
            result_.failure = NoAnswerAfterRestart(answered, found_.item.MacAddress);
            return Finished(std::move(result_));
        }
        const FoundConverter& back = *answered.converter;
        result_.found = back;
        result_.record["ip"] = back.item.IpAddress;
        const std::string password = request_.newPassword ? *request_.newPassword : loginPassword_;
        ConverterResult readBack;
        auto verify = Connect(context_, back, readBack, nullptr, &password);
        if (!verify) {
            if (readBack.failure && readBack.failure->code == "login_refused" && request_.newPassword) {
                result_.record["result"] = "mismatch";
                result_.record["differs"] = Record::array({"password"});
                result_.failure = Failure{kExitFailed, "mismatch", "the new password was refused after the restart"};
            } else {
                result_.failure = readBack.failure;
            }
            return Finished(std::move(result_));
        }
        return ReadBack(*verify, "verified");
    }

    Context& context_;
    const FoundConverter& found_;
    const SetRequest& request_;
    ConverterResult result_;
    std::unique_ptr<config::ConfigSession> session_;
    std::string loginPassword_;
    config::SettingsInput input_;
    ConverterSettings before_;
    ConverterSettings desired_;
    config::ConfigMemo desiredMemo_;
    std::vector<config::SettingChange> changes_;
    std::vector<std::string> written_;
    bool attempted_ = false;
    bool restarted_ = false;
};

}  // namespace

ConverterResult SetSettingsOn(Context& context, const FoundConverter& found, const SetRequest& request,
                              const std::string& targetText) {
    SettingsChange change(context, found, request, targetText);
    ConverterResult result = change.Run();
    // A wait that ended because nobody waited any more says so, whatever
    // failed with it.
    if (result.failure && context.progress.IsCancelled()) {
        result.failure = Failure{kExitInterrupted, "interrupted", "stopped waiting for it (Ctrl+C)"};
        result = Finished(std::move(result));
    }
    change.Log(result);
    return result;
}

ConverterResult RestartConverter(Context& context, const Target& target, std::uint32_t answerWaitMs) {
    ConverterResult result;
    result.target = target.text;
    if (!ResolveInto(context, target, result)) return Finished(std::move(result));
    const FoundConverter found = *result.found;
    // Where it comes back: the static address it holds, which a change not
    // yet restarted may have made another than where it answers now; by its
    // MAC alone when DHCP gives its address.
    std::optional<platform::Ipv4> address = platform::Ipv4::Parse(found.item.IpAddress);
    {
        auto session = Connect(context, found, result);
        if (!session) return Finished(std::move(result));
        if (session->Read()) {
            const auto held = ConverterSettings::FromMemo(session->Device(), found.item.FirmwareGeneration());
            if (held.dhcp)
                address = platform::Ipv4();
            else if (held.ip.Value() && held.ip.Value()->IsUnicastHost())
                address = held.ip.Value();
        }
        session->Restart();
    }
    Resolved answered;
    answered.interrupted = !PauseUnlessCancelled(context, static_cast<int>(kRestartSettleMs));
    if (!answered.interrupted) {
        answered = WaitForAnswer(context, address.value_or(platform::Ipv4()).Value(), found.item.MacAddress,
                                 answerWaitMs, kAnswerRepeatMs);
    }
    if (!answered.converter) {
        result.failure = NoAnswerAfterRestart(answered, found.item.MacAddress);
        result = Finished(std::move(result));
    } else {
        const FoundConverter* back = &*answered.converter;
        result.record = {{"target", target.text},
                         {"mac", back->item.MacAddress},
                         {"ip", back->item.IpAddress},
                         {"result", "restarted"}};
    }
    LogChange(context, "restart", found.item, {}, true, result);
    return result;
}

}  // namespace corvane::ops
