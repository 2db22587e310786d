// Site-wide work on many converters: the backup file (every converter's
// settings, never a password), its comparison with what the converters say
// now, the plan to edit in a spreadsheet, and the reading of both back as
// the settings to apply. The files' formats, without the network.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ops/configure.h"
#include "ops/csv.h"
#include "ops/output.h"
#include "platform/net/ipv4.h"

namespace corvane::ops {

// The backup file: {"corvane_site": 1, "taken": UTC time, "converters": [...]}.
// Each converter is the record `get` prints (SettingsRecord) with
// has_password; a WiFi model (never configured) carries its discovery record
// with "configurable": false; a converter that could not be read, its error.
inline constexpr int kSiteFormat = 1;

Record SiteFile(const std::string& takenUtc, const std::vector<Record>& converters);

// The time now in UTC, as ISO 8601 says it: 2026-12-15T13:40:00Z.
std::string UtcNowText();

// The converters of a backup file's text, checked: a file that is not such a
// backup gives nothing, with `error` naming the place.
std::optional<std::vector<Record>> ReadSite(std::string_view text, std::string& error);

// What differs between a backup and now, converter by converter and setting
// by setting: {mac, ip, setting, backup, now, change} with change "changed",
// "missing" (in the backup, not found now) or "new" (found now, not in the
// backup). Settings compared: those of the plan (kPlanSettings).
std::vector<Record> SiteDifferences(const std::vector<Record>& backup, const std::vector<Record>& now);

// The settings a plan carries, each as a column of its current value and a
// column "new_" + key for the value to apply (empty: keep).
inline constexpr const char* kPlanSettings[] = {"name",         "ip_mode",        "ip",        "netmask",
                                                "gateway",      "command_port",   "operation_port",
                                                "ip_filter",    "baud_rate",      "packet_timeout"};

// A setting of a settings record as a plan cell: ip_mode "static"/"dhcp",
// ip_filter "off" or "START-END", numbers in decimal, null as empty.
std::string PlanCell(const Record& settings, std::string_view key);

struct PlanOptions {
    std::optional<platform::Ipv4> numberFrom;  // new addresses in order from here
    bool byName = false;                      // the order: names, else MACs
};

// The plan's CSV text (UTF-8 with a byte-order mark, which spreadsheets need
// to take it for UTF-8): a header, then one row per configurable converter of
// the backup (mac, generation, model, then each setting and its new_ column).
// Nothing, with `error` saying why, when the numbering would give a
// converter an address that is no host of the network it starts in.
std::optional<std::string> PlanCsv(const std::vector<Record>& backup, const PlanOptions& options, std::string& error);

// One converter to change: its MAC, what to set, and where it came from.
struct PlannedChange {
    std::string mac;
    SetRequest request;
    std::size_t line = 0;    // the plan's line, or 0
    Record requested;        // the settings asked for, by key, for the report
};

// The changes of a plan's CSV text, a row each (a row without new values
// asks for nothing: `requested` is empty).
// A malformed file or cell gives nothing, with `error` naming its line.
std::optional<std::vector<PlannedChange>> ReadPlan(std::string_view text, std::string& error);

// The changes that restore a backup: every setting of every configurable
// converter that was read. `renames` maps a backed-up MAC to the MAC of the
// unit that takes its settings (a replacement); given, only those
// replacements are restored, each taking one converter's settings.
std::optional<std::vector<PlannedChange>> RestoreChanges(const std::vector<Record>& backup,
                                                         const std::map<std::string, std::string>& renames,
                                                         std::string& error);

}  // namespace corvane::ops
