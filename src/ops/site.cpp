/*
 * Turns converter records into backup JSON and plan CSV, and turns both back into lists of
 * requested changes. ReadSite checks the records and brings their MACs into one form, which the
 * comparison and the restore then match as plain text. Configurable picks the records whose
 * settings count, and PlanCell gives each setting a single text form, so that comparing, planning
 * and restoring agree on it. ReadPlan and RestoreChanges both end in Request, which moves that
 * text into a SetRequest. Nothing is kept between calls; the readers and PlanCsv stop at the first
 * problem with an empty result and `error` set.
 */
#include "ops/site.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "lang/codepage.h"
#include "ops/files.h"
#include "platform/net/ipv4.h"
#include "platform/system/local_time.h"

namespace corvane::ops {
namespace {

// A record without the flag counts as configurable, so only a flag other than true, or an error
// entry, takes a converter out. A flag of null is no boolean and takes it out too.
bool Configurable(const Record& converter) {
    const auto flag = converter.find("configurable");
    return (flag == converter.end() || (flag->is_boolean() && flag->get<bool>())) && !converter.contains("error");
}

// Changes ASCII letters only and asks no locale, so the bytes of UTF-8 characters pass through
// untouched.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// Puts a plan or backup cell of `key` into the request; false for a cell that
// is not a value of that setting.
bool Request(SetRequest& r, std::string_view key, const std::string& value, std::string& why) {
    // Only ip_mode and ip_filter are checked here; the other settings are handed on as the text
    // they came as. An unknown key changes nothing and still gives true, so callers pass keys from
    // kPlanSettings. `why` is written only when the result is false.
    if (key == "name") {
        r.name = value;
    } else if (key == "ip_mode") {
        // Compared in lower case, because a cell edited by hand may say "DHCP" or "Static".
        const std::string mode = Lower(value);
        if (mode != "static" && mode != "dhcp") {
            // The reason starts with the bare key, so that ReadPlan can put "new_" before it and
            // name the column: "new_ip_mode is static or dhcp".
            why = "ip_mode is static or dhcp";
            return false;
        }
        r.dhcp = mode == "dhcp";
    } else if (key == "ip") {
        r.ip = value;
    } else if (key == "netmask") {
        r.netmask = value;
    } else if (key == "gateway") {
        r.gateway = value;
    } else if (key == "command_port") {
        r.commandPort = value;
    } else if (key == "operation_port") {
        r.operationPort = value;
    } else if (key == "ip_filter") {
        if (Lower(value) != "off" && value.find('-') == std::string::npos) {
            why = "ip_filter is off or START-END";
            return false;
        }
        // "OFF" and "Off" are stored as "off", so the request holds one spelling; a range keeps
        // its text.
        r.filter = Lower(value) == "off" ? std::string("off") : value;
    } else if (key == "baud_rate") {
        r.baudRate = value;
    } else if (key == "packet_timeout") {
        r.packetTimeout = value;
    }
    return true;
}

}  // namespace

std::string UtcNowText() {
    const platform::LocalTime t = platform::UtcTimeNow();
    // A year of four digits makes 20 characters and the terminator; snprintf would cut a longer
    // text at the buffer's end rather than write past it.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

Record SiteFile(const std::string& takenUtc, const std::vector<Record>& converters) {
    Record file = Record::object();
    file["corvane_site"] = kSiteFormat;
    file["taken"] = takenUtc;
    // Made a list before the loop, so that a site without converters is written as [] and not as
    // null, which ReadSite would refuse.
    file["converters"] = Record::array();
    for (const Record& c : converters) file["converters"].push_back(c);
    return file;
}

// Checks each converter in turn and gives all of them or none. Errors count converters from 1, in
// the order of the file.
std::optional<std::vector<Record>> ReadSite(std::string_view text, std::string& error) {
    const auto parsed = ParseJsonText(text, error);
    if (!parsed) return std::nullopt;
    const Record& file = *parsed;
    // Looked up only in an object; for other JSON the iterator is end(), and the test below stops
    // at its first condition before comparing it.
    const auto format = file.is_object() ? file.find("corvane_site") : file.end();
    if (!file.is_object() || format == file.end() || !format->is_number_integer() || *format != kSiteFormat ||
        !file.contains("converters") || !file["converters"].is_array()) {
        error = "not a Corvane backup (its \"corvane_site\" must be 1, with a list \"converters\")";
        return std::nullopt;
    }
    std::vector<Record> converters;
    std::set<std::string> macs;
    std::size_t index = 0;
    for (const Record& c : file["converters"]) {
        ++index;
        const std::string where = "converter " + std::to_string(index);
        // The order matters: the key must exist before the constant record is indexed, and be a
        // string before it is read as one. ParseTarget also accepts targets that are not MACs,
        // hence the test of the kind.
        if (!c.is_object() || !c.contains("mac") || !c["mac"].is_string() || !ParseTarget(c["mac"].get<std::string>()) ||
            ParseTarget(c["mac"].get<std::string>())->kind != Target::Kind::kMac) {
            error = where + ": no valid \"mac\"";
            return std::nullopt;
        }
        Record copy = c;
        // The parsed form replaces the one in the file, so two spellings of one MAC meet as the
        // same text in the duplicate check below and in later lookups.
        copy["mac"] = ParseTarget(c["mac"].get<std::string>())->mac;
        if (!macs.insert(copy["mac"].get<std::string>()).second) {
            error = where + ": " + copy["mac"].get<std::string>() + " is listed twice";
            return std::nullopt;
        }
        // What is read of a converter later has the type it is read as.
        for (const char* key : {"ip", "error", "name"}) {
            // A null is let through as well as a text; a missing key is no error at this point.
            if (copy.contains(key) && !copy[key].is_string() && !copy[key].is_null()) {
                error = where + " (" + copy["mac"].get<std::string>() + "): \"" + key + "\" must be a text";
                return std::nullopt;
            }
        }
        if (copy.contains("configurable") && !copy["configurable"].is_boolean()) {
            error = where + " (" + copy["mac"].get<std::string>() + "): \"configurable\" must be true or false";
            return std::nullopt;
        }
        // Settings are demanded only where they will be used. A converter with an error, or with
        // "configurable" false, needs no more than its MAC.
        if (Configurable(copy)) {
            for (const char* key : kPlanSettings) {
                // The key must be there, but its value may be null: PlanCell turns that into an
                // empty cell.
                if (!copy.contains(key)) {
                    error = where + " (" + copy["mac"].get<std::string>() + "): no \"" + key + "\"";
                    return std::nullopt;
                }
            }
            // Refers into `copy`, so the checks on it must be done before `copy` is moved into the
            // result.
            const Record& filter = copy["ip_filter"];
            const auto textOrAbsent = [&filter](const char* key) {
                return !filter.contains(key) || filter[key].is_string();
            };
            // The object test comes first because value() throws on anything else. A missing
            // "enabled" becomes null and fails the boolean test, while start and end may be absent
            // but not of another type.
            if (!filter.is_object() || !filter.value("enabled", Record()).is_boolean() || !textOrAbsent("start") ||
                !textOrAbsent("end")) {
                error = where + ": \"ip_filter\" must hold enabled, start and end";
                return std::nullopt;
            }
        }
        converters.push_back(std::move(copy));
    }
    return converters;
}

// The one place where a setting becomes text. Since SiteDifferences compares these texts and
// Request reads them back, a change of form here must suit both.
std::string PlanCell(const Record& settings, std::string_view key) {
    const auto found = settings.find(std::string(key));
    if (found == settings.end() || found->is_null()) return {};
    if (key == "ip_filter") {
        const auto enabled = found->is_object() ? found->find("enabled") : found->end();
        // A filter that is not plainly enabled is "off", whatever range it still holds. Two
        // disabled filters with different ranges therefore compare as equal, and a restore asks
        // for "off" without the range.
        if (!found->is_object() || enabled == found->end() || !enabled->is_boolean() || !enabled->get<bool>()) {
            return "off";
        }
        return TextAt(*found, "start") + "-" + TextAt(*found, "end");
    }
    // Strings are taken as they are because dump() would put JSON quotes around them; a number
    // such as 9600 becomes "9600".
    if (found->is_string()) return found->get<std::string>();
    return found->dump();
}

// Rows follow the backup's order, with converters found only now at the end. Besides the changes
// the header names, a converter that is found but whose record holds an error gives one
// "unreadable" row.
std::vector<Record> SiteDifferences(const std::vector<Record>& backup, const std::vector<Record>& now) {
    std::map<std::string, const Record*> current;
    // The map points into `now`, which must stay unchanged while it is used. If a MAC occurs twice
    // there, the later record is the one compared.
    for (const Record& c : now) current[TextAt(c, "mac")] = &c;
    std::vector<Record> rows;
    auto row = [&](const Record& c, const std::string& setting, const std::string& before, const std::string& after,
                   const char* change) {
        rows.push_back({{"mac", TextAt(c, "mac")}, {"ip", TextAt(c, "ip")}, {"setting", setting},
                        {"backup", before}, {"now", after}, {"change", change}});
    };
    std::set<std::string> seen;
    for (const Record& b : backup) {
        const std::string mac = TextAt(b, "mac");
        seen.insert(mac);
        const auto found = current.find(mac);
        if (found == current.end()) {
            // For a missing converter the backup column shows its old address, and for a new one
            // the now column shows its present address; the setting is empty in both, as the row
            // concerns the whole unit.
            row(b, "", TextAt(b, "ip"), "", "missing");
            continue;
        }
        const Record& n = *found->second;
        // Asked before Configurable, which is false for a record with an error and would drop the
        // converter without a row.
        if (n.contains("error")) {
            row(n, "", "", TextAt(n, "error"), "unreadable");
            continue;
        }
        // Both sides need settings to compare; a model that cannot be configured is only reported
        // when it appears or disappears.
        if (!Configurable(b) || !Configurable(n)) continue;
        for (const char* key : kPlanSettings) {
            const std::string before = PlanCell(b, key);
            const std::string after = PlanCell(n, key);
            if (before != after) row(n, key, before, after, "changed");
        }
    }
    for (const Record& n : now) {
        if (!seen.count(TextAt(n, "mac"))) row(n, "", "", TextAt(n, "ip"), "new");
    }
    return rows;
}

std::optional<std::string> PlanCsv(const std::vector<Record>& backup, const PlanOptions& options, std::string& error) {
    std::vector<const Record*> rows;
    for (const Record& c : backup) {
        if (Configurable(c)) rows.push_back(&c);
    }
    // Names decide first if asked for, and equal names fall back to the MAC. The order matters
    // beyond looks, since new addresses are dealt out in it.
    std::stable_sort(rows.begin(), rows.end(), [&](const Record* a, const Record* b) {
        if (options.byName && a->value("name", "") != b->value("name", "")) return a->value("name", "") < b->value("name", "");
        return a->value("mac", "") < b->value("mac", "");
    });
    CsvRow header = {"mac", "generation", "model"};
    for (const char* key : kPlanSettings) {
        // Each setting's current column stands directly before its new_ column; the row loop below
        // must push cells in this same order.
        header.emplace_back(key);
        header.push_back(std::string("new_") + key);
    }
    // A byte-order mark first, so that a spreadsheet reads the names as UTF-8.
    std::string text = "\xEF\xBB\xBF" + CsvLine(header);
    std::uint64_t next = options.numberFrom.value_or(platform::Ipv4()).Value();
    for (const Record* c : rows) {
        CsvRow row = {c->value("mac", ""), PlanCell(*c, "generation"), PlanCell(*c, "model")};
        std::string newIp;
        if (options.numberFrom) {
            // Each address a host of the network the numbering starts in, as
            // the converter's own mask draws it: never its broadcast address,
            // the next network, or past 255.255.255.255.
            const std::string where = "--number-from " + options.numberFrom->Text() + ": " + row[0];
            // The mask is this converter's own, so the network is worked out anew for each row.
            // Parsing alone is not enough: MaskPrefix must also accept the mask.
            const auto mask = platform::Ipv4::Parse(PlanCell(*c, "netmask"));
            if (!mask || !platform::MaskPrefix(*mask)) {
                error = where + " has no valid network mask to number within";
                return std::nullopt;
            }
            const platform::Ipv4Network network{*options.numberFrom, *mask};
            const platform::Ipv4 address(static_cast<std::uint32_t>(next));
            if (next > 0xFFFFFFFFu || !network.IsHost(address)) {
                error = where + " would get " +
                        (next > 0xFFFFFFFFu ? std::string("an address past 255.255.255.255") : address.Text()) +
                        ", which is no host of " + network.NetworkAddress().Text() + "/" +
                        std::to_string(network.Prefix()) + ": the converters do not fit";
                return std::nullopt;
            }
            newIp = address.Text();
            ++next;
        }
        for (const char* key : kPlanSettings) {
            row.push_back(PlanCell(*c, key));
            // Only new_ip is ever filled in advance, and only when numbering; the other new_ cells
            // start empty, which ReadPlan takes as keep.
            row.push_back(std::string_view(key) == "ip" ? newIp : std::string());
        }
        text += CsvLine(row);
    }
    return text;
}

std::optional<std::vector<PlannedChange>> ReadPlan(std::string_view bytes, std::string& error) {
    // UTF-8 with or without its byte-order mark, or what a spreadsheet saves
    // as Windows-1252; commas, semicolons or tabs.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // The choice is made for the whole file: one sequence that is not UTF-8 makes all of it be
    // read as Windows-1252.
    const std::string text = lang::IsUtf8(bytes) ? std::string(bytes) : lang::Cp1252ToUtf8(bytes);
    CsvError csvError;
    const auto rows = ReadCsv(text, csvError, CsvSeparator(text));
    if (!rows) {
        error = "line " + std::to_string(csvError.line) + ": " + csvError.message;
        return std::nullopt;
    }
    if (rows->empty()) {
        error = "line 1: the plan is empty (it needs its header line)";
        return std::nullopt;
    }
    const CsvRow& header = rows->front();
    // A column the program does not know is a misspelt one: its values would
    // be ignored, and the run would end without doing what was asked.
    std::vector<std::string> known = {"mac", "generation", "model"};
    // Must list the columns PlanCsv writes. The columns of current values are accepted but not
    // read again, so editing "ip" instead of "new_ip" asks for nothing.
    for (const char* key : kPlanSettings) {
        known.emplace_back(key);
        known.push_back(std::string("new_") + key);
    }
    std::map<std::string, std::size_t> column;
    for (std::size_t c = 0; c < header.size(); ++c) {
        if (std::find(known.begin(), known.end(), header[c]) == known.end()) {
            std::string names;
            for (const std::string& k : known) names += (names.empty() ? "" : ", ") + k;
            error = "line 1: unknown column \"" + header[c] + "\"; a plan's columns are " + names;
            return std::nullopt;
        }
        column[header[c]] = c;
    }
    if (!column.count("mac")) {
        error = "line 1: no column \"mac\"";
        return std::nullopt;
    }
    std::vector<PlannedChange> changes;
    std::set<std::string> macs;
    // Line numbers: the reader joins quoted line ends into fields, so count
    // records (a plan written by this program has one line per record).
    for (std::size_t r = 1; r < rows->size(); ++r) {
        const CsvRow& row = (*rows)[r];
        const std::string line = "line " + std::to_string(r + 1) + ": ";
        // An empty line, or one of empty cells (a spreadsheet's trailing rows).
        if (std::all_of(row.begin(), row.end(), [](const std::string& cell) { return cell.empty(); })) continue;
        // Equal lengths are what make the column indexes taken from the header valid in this row.
        if (row.size() != header.size()) {
            error = line + std::to_string(row.size()) + " fields where the header has " + std::to_string(header.size());
            return std::nullopt;
        }
        const auto target = ParseTarget(row[column["mac"]]);
        if (!target || target->kind != Target::Kind::kMac) {
            error = line + "\"" + row[column["mac"]] + "\" is not a MAC address";
            return std::nullopt;
        }
        // Uses the parsed MAC, so a second spelling of the same address is caught too.
        if (!macs.insert(target->mac).second) {
            error = line + target->mac + " is planned twice";
            return std::nullopt;
        }
        PlannedChange change;
        change.mac = target->mac;
        change.line = r + 1;
        change.requested = Record::object();
        for (const char* key : kPlanSettings) {
            const auto at = column.find(std::string("new_") + key);
            // A plan may leave out new_ columns altogether; a missing column means the same as an
            // empty cell.
            if (at == column.end() || row[at->second].empty()) continue;
            const std::string value = CsvUnguarded(row[at->second]);
            std::string why;
            if (!Request(change.request, key, value, why)) {
                error = line + "new_" + why;
                return std::nullopt;
            }
            // Keeps the text as entered for the report, so "DHCP" stays so here while the request
            // holds only the flag.
            change.requested[key] = value;
        }
        changes.push_back(std::move(change));  // a row without new values too: the report lists it
    }
    return changes;
}

std::optional<std::vector<PlannedChange>> RestoreChanges(const std::vector<Record>& backup,
                                                         const std::map<std::string, std::string>& renames,
                                                         std::string& error) {
    // Every rename is checked before any change is built. The comparison is exact, so `from` must
    // be in the form ReadSite gives its MACs.
    for (const auto& rename : renames) {
        const std::string& from = rename.first;
        const bool known =
            std::any_of(backup.begin(), backup.end(), [&](const Record& c) { return TextAt(c, "mac") == from; });
        if (!known) {
            error = "--mac " + from + "=" + rename.second + ": " + from + " is not in the backup";
            return std::nullopt;
        }
    }
    // One replacement unit takes one converter's settings.
    std::map<std::string, std::string> replaced;
    for (const auto& [from, to] : renames) {
        // The map is turned round, from replacement to source. emplace leaves an existing entry
        // alone, so `earlier` still names the first source when a second one claims the same unit.
        if (const auto [earlier, first] = replaced.emplace(to, from); !first) {
            error = "--mac: " + to + " is given the settings of both " + earlier->second + " and " + from;
            return std::nullopt;
        }
    }
    std::vector<PlannedChange> changes;
    for (const Record& c : backup) {
        if (!Configurable(c)) continue;
        PlannedChange change;
        const std::string mac = TextAt(c, "mac");
        const auto renamed = renames.find(mac);
        // A restore onto replacement units restores those alone.
        if (!renames.empty() && renamed == renames.end()) continue;
        change.mac = renamed == renames.end() ? mac : renamed->second;
        change.requested = Record::object();
        for (const char* key : kPlanSettings) {
            const std::string value = PlanCell(c, key);
            // Only these two may be left out. Another empty value, such as a null name, is
            // requested as an empty text, unlike a plan's empty cell, which keeps the present
            // value.
            if (value.empty() && (std::string_view(key) == "baud_rate" || std::string_view(key) == "packet_timeout")) {
                continue;  // the first generation has none
            }
            std::string why;
            if (!Request(change.request, key, value, why)) {
                // Names the backed-up MAC even if the settings go to a replacement, since the
                // value at fault stands under that MAC in the backup.
                error = mac + ": " + why;
                return std::nullopt;
            }
            change.requested[key] = value;
        }
        changes.push_back(std::move(change));
    }
    return changes;
}

}  // namespace corvane::ops
