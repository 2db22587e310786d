#include "config/change_log.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/net/ipv4.h"
#include "platform/system/named_mutex.h"
#include "platform/system/private_files.h"
#include "platform/system/user_folders.h"
#include "platform/system/user_identity.h"

namespace corvane::config {
namespace {

// One lock for every log object of the process: two objects on one file
// (the window's and a job's) must not interleave their lines either, and
// not every system keeps two handles' appends apart (Wine does not).
std::mutex& ProcessAppendMutex() {
    static std::mutex mutex;
    return mutex;
}

using Json = nlohmann::ordered_json;

// Orders the rotations of processes that find the file full at the same time.
constexpr char kRotationMutex[] = "CorvaneChangeLog";
constexpr int kRotationWaitMs = 2000;

// A text as the converter means it: up to its first zero byte.
std::string Shown(const std::string& text) { return text.substr(0, text.find('\0')); }

// An address in its dotted form, or the text as reported where it is none.
std::string AddressText(const std::string& text) {
    const std::string shown = Shown(text);
    const auto value = platform::Ipv4::ParseField(shown);
    return value ? value->Text() : shown;
}

Json FilterValue(const ConfigMemo& memo) {
    return {{"enabled", memo.GetIpFilter()},
            {"start", AddressText(memo.GetFilterStartIp())},
            {"end", AddressText(memo.GetFilterEndIp())}};
}

}  // namespace

std::vector<SettingChange> ChangedSettings(const ConfigMemo& before, const ConfigMemo& after, int generation) {
    std::vector<SettingChange> changes;
    auto check = [&changes](const char* key, Json was, Json now) {
        if (was != now) changes.push_back({key, std::move(was), std::move(now)});
    };
    auto mode = [](const ConfigMemo& memo) { return memo.GetIpMode() == kIpModeDhcp ? "dhcp" : "static"; };
    check("name", Shown(before.GetDeviceName()), Shown(after.GetDeviceName()));
    check("ip_mode", mode(before), mode(after));
    check("ip", AddressText(before.GetIpAddress()), AddressText(after.GetIpAddress()));
    check("netmask", AddressText(before.GetNetmask()), AddressText(after.GetNetmask()));
    check("gateway", AddressText(before.GetGateway()), AddressText(after.GetGateway()));
    check("command_port", before.GetCommandPort(), after.GetCommandPort());
    check("operation_port", before.GetListenPort(), after.GetListenPort());
    check("ip_filter", FilterValue(before), FilterValue(after));
    const bool second = generation != 1;
    if (second) {
        // The wire's 32 and 16 bits.
        check("baud_rate", static_cast<std::uint32_t>(before.GetBaudRate()),
              static_cast<std::uint32_t>(after.GetBaudRate()));
        check("packet_timeout", static_cast<std::uint16_t>(before.GetPackTimeout()),
              static_cast<std::uint16_t>(after.GetPackTimeout()));
    }
    if (!after.GetPassword().empty()) {
        changes.push_back({"password", nullptr, "changed"});
    } else if (second && before.GetPasswordEnabled() && !after.GetPasswordEnabled()) {
        changes.push_back({"password", nullptr, "removed"});
    }
    return changes;
}

ChangeLog::ChangeLog() : ChangeLog(platform::RoamingAppDataFolder, platform::UtcTimeNow) {}

ChangeLog::ChangeLog(FolderSource folder, TimeSource time, std::uintmax_t maxBytes)
    : folder_(std::move(folder)),
      time_(std::move(time)),
      maxBytes_(maxBytes),
      user_(platform::CurrentUserName()),
      host_(platform::LocalHostName()) {}

void ChangeLog::SetWarning(Warning warning) {
    std::lock_guard lock(mutex_);
    warning_ = std::move(warning);
}

std::string ChangeLog::Path() const {
    const std::string base = folder_();
    if (base.empty()) return {};
    return (std::filesystem::path(base) / kChangeLogFolder / kChangeLogFile).string();
}

std::string ChangeLog::PreviousPath() const {
    const std::string base = folder_();
    if (base.empty()) return {};
    return (std::filesystem::path(base) / kChangeLogFolder / kPreviousChangeLogFile).string();
}

std::string ChangeLog::TimeText(const platform::LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

std::string ChangeLog::Line(const ChangeEntry& entry, const platform::LocalTime& time, const std::string& user,
                            const std::string& host) {
    Json changes = Json::array();
    for (const SettingChange& c : entry.changes) {
        changes.push_back({{"setting", c.setting}, {"old", c.before}, {"new", c.after}});
    }
    Json line = {{"time", TimeText(time)},
                 {"user", user},
                 {"host", host},
                 {"tool", entry.tool},
                 {"verb", entry.verb},
                 {"mac", entry.mac},
                 {"ip", entry.ip},
                 {"generation", entry.generation == 1 ? 1 : 2},
                 {"changes", std::move(changes)},
                 {"restart", entry.restart},
                 {"result", entry.result}};
    if (!entry.error.empty()) line["error"] = entry.error;
    // A converter's text that is no UTF-8 is written with replacement
    // characters; control characters are escaped, so a line stays one line.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool ChangeLog::Append(const ChangeEntry& entry) noexcept {
    std::string why;
    try {
        const std::string line = Line(entry, time_(), user_, host_) + "\n";
        if (Write(line, why)) return true;
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "unknown error";
    }
    try {
        Warn(why);
    } catch (...) {}
    return false;
}

bool ChangeLog::Write(const std::string& line, std::string& why) {
    const std::string path = Path();
    if (path.empty()) {
        why = "the user's data folder is unknown";
        return false;
    }
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!platform::CreatePrivateFolders(folder)) {
        why = folder + ": the folder cannot be made";
        return false;
    }
    std::lock_guard lock(ProcessAppendMutex());
    namespace fs = std::filesystem;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error && size > 0 && size + line.size() > maxBytes_) {
        // Another process may find it full at the same time: one of them
        // moves it, the other sees a fresh file and appends there.
        if (const auto rotation = platform::AcquireNamedMutex(kRotationMutex, folder, kRotationWaitMs)) {
            const std::uintmax_t now = fs::file_size(path, error);
            if (!error && now > 0 && now + line.size() > maxBytes_) {
                const std::string previous = PreviousPath();
                fs::remove(previous, error);
                fs::rename(path, previous, error);
            }
        }
    }
    return platform::AppendToPrivateFile(path, line, &why);
}

void ChangeLog::Warn(const std::string& why) {
    std::lock_guard lock(mutex_);
    if (warned_ || !warning_) return;
    warned_ = true;
    warning_(why);
}

}  // namespace corvane::config
