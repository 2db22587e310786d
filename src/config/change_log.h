// The log of every change Corvane makes to a converter: each write of its
// settings and each restart, from the windows and from the command line,
// appended as one JSON object a line (JSON Lines) to
// "<roaming app data>/Corvane/changes.jsonl":
//
//   {"time":"2026-12-01T10:00:00Z","user":"ana","host":"ws-12","tool":"command line",
//    "verb":"set","mac":"00:1A:2B:02:00:11","ip":"10.77.1.11","generation":2,
//    "changes":[{"setting":"name","old":"Pump station","new":"Pump 3"}],
//    "restart":true,"result":"verified"}
//
// time: UTC, to the second. tool: "window" or "command line". verb: the
// command line's verb ("set", "apply", "restart", "bus find-speed", ...), or
// the window's "configuration" (a save) or "restart". ip: where the change
// was sent. changes: each setting written, under the keys of the command
// line's records; a password only as "changed" or "removed", never its text
// nor its length. restart: whether the converter was asked to restart.
// result: how the operation ended ("verified", "written", "restarted",
// "restarted_unverified", "mismatch", "failed", ...); error: why, when it
// failed.
//
// The folder is made when missing and, like the file, is the user's alone.
// Lines of one process are kept whole by one lock for all its log objects,
// those of processes running at the same time by appending each line with
// one write at the file's end. The line that would take the file past
// kMaxChangeLogBytes first moves it to changes.1.jsonl, in place of the one
// there: the log keeps the current file and the one before it. A log that cannot be written never stops a change:
// the line is dropped, and the first failure of a log object is told to its
// warning.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config_memo.h"
#include "platform/system/local_time.h"

namespace corvane::config {

// Where the log lies in the roaming app-data folder, and the file before it.
inline constexpr char kChangeLogFolder[] = "Corvane";
inline constexpr char kChangeLogFile[] = "changes.jsonl";
inline constexpr char kPreviousChangeLogFile[] = "changes.1.jsonl";
// The largest the current file grows before it becomes the previous one.
inline constexpr std::uintmax_t kMaxChangeLogBytes = 1 << 20;

inline constexpr char kToolWindow[] = "window";
inline constexpr char kToolCommandLine[] = "command line";

// One setting a change writes: its key as the command line's records name it
// (name, ip_mode, ip, netmask, gateway, command_port, operation_port,
// ip_filter, baud_rate, packet_timeout, password) and its values before and
// after, as those records write them; the password's "before" is null and
// its "after" "changed" or "removed".
struct SettingChange {
    std::string setting;
    nlohmann::ordered_json before;
    nlohmann::ordered_json after;

    friend bool operator==(const SettingChange&, const SettingChange&) = default;
};

// What a write of `after` changes on a converter of `generation` (1, or any
// other for the second) that reported `before`: each setting that differs,
// in the order above. The baud rate and the packet time-out are the second
// generation's alone; a password is changed when one is written, removed
// when the second generation's protection is switched off. Texts count up
// to their first zero byte, addresses by their value. The configuration
// window and the command line both write what this finds.
std::vector<SettingChange> ChangedSettings(const ConfigMemo& before, const ConfigMemo& after, int generation);

// One change, as the tool that made it knows it.
struct ChangeEntry {
    std::string tool;  // kToolWindow or kToolCommandLine
    std::string verb;
    std::string mac;
    std::string ip;
    int generation = 0;  // the log says 1 or 2
    std::vector<SettingChange> changes;
    bool restart = false;
    std::string result;
    std::string error;  // empty: the line has no "error"
};

class ChangeLog {
public:
    using FolderSource = std::function<std::string()>;        // the roaming app-data folder
    using TimeSource = std::function<platform::LocalTime()>;  // the time in UTC
    using Warning = std::function<void(const std::string& why)>;

    // The system's folder, clock, user and computer names.
    ChangeLog();
    ChangeLog(FolderSource folder, TimeSource time, std::uintmax_t maxBytes = kMaxChangeLogBytes);
    ChangeLog(const ChangeLog&) = delete;
    ChangeLog& operator=(const ChangeLog&) = delete;

    // Called once, at the first line that cannot be written (with why).
    void SetWarning(Warning warning);

    // Appends the entry's line, rotating first when it is due. False when
    // the line was not written; never throws.
    bool Append(const ChangeEntry& entry) noexcept;

    // The current file and the previous one; empty when the folder is unknown.
    std::string Path() const;
    std::string PreviousPath() const;

    // The line of `entry` (without its line end) at `time`, by `user` on `host`.
    static std::string Line(const ChangeEntry& entry, const platform::LocalTime& time, const std::string& user,
                            const std::string& host);
    // "2026-12-01T10:00:00Z".
    static std::string TimeText(const platform::LocalTime& time);

private:
    bool Write(const std::string& line, std::string& why);
    void Warn(const std::string& why);

    FolderSource folder_;
    TimeSource time_;
    std::uintmax_t maxBytes_;
    std::string user_;
    std::string host_;
    std::mutex mutex_;  // guards the warning
    Warning warning_;
    bool warned_ = false;
};

}  // namespace corvane::config
