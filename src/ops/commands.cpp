#include "ops/commands.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>

#include "config/setting_checks.h"
#include "ops/exit_codes.h"
#include "platform/net/ipv4.h"
#include "platform/registry/special_folders.h"

namespace corvane::ops {
namespace {

// One MAC that answered from more than one address: a second converter uses
// it, or somebody forges it (a forged reply can hide a real converter).
void WarnAboutSharedMacs(std::ostream& err, const std::vector<FoundConverter>& converters) {
    for (const FoundConverter& found : converters) {
        if (found.alsoFrom.empty()) continue;
        err << "warning: " << found.item.MacAddress << " answered from " << found.item.IpAddress;
        for (const std::string& other : found.alsoFrom) err << " and " << other;
        err << ": two converters share this MAC, or one is forged\n";
    }
}

// Every record carries the target it answers for and how it ended.
Record WithOutcome(Record record, const ConverterResult& result, const char* success) {
    Record r = Record::object();
    r["target"] = result.target;
    for (const auto& [key, value] : record.items()) {
        if (key != "target" && key != "result" && key != "error_code" && key != "error") r[key] = value;
    }
    r["result"] = record.value("result", success);  // a failure's record says "failed" or "mismatch"
    r["error_code"] = result.failure ? result.failure->code : std::string();
    r["error"] = result.failure ? result.failure->message : std::string();
    return r;
}

using Operation = std::function<ConverterResult(Job&, const Target&)>;

int RunEach(SharedServices& shared, Streams streams, const std::vector<Target>& targets, int jobs, Format format,
            const std::vector<std::string>& columns, const char* success, const std::atomic<bool>& interrupted,
            const Operation& operation) {
    std::vector<std::optional<ConverterResult>> results(targets.size());
    ProgressLine progress(streams.err, streams.errIsTerminal && targets.size() > 1, targets.size());
    RunJobs(shared, targets.size(), jobs, interrupted, [&](std::size_t i, Job& job) {
        results[i] = operation(job, targets[i]);
        progress.Done(results[i]->failure.has_value());
    });
    progress.End();
    std::vector<Record> records;
    int exitCode = kExitOk;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!results[i]) {
            exitCode = kExitInterrupted;  // never started
            continue;
        }
        const ConverterResult& result = *results[i];
        records.push_back(WithOutcome(result.record, result, success));
        if (!result.failure) continue;
        streams.err << targets[i].text << ": " << result.failure->message << '\n';
        if (exitCode == kExitOk) exitCode = result.failure->exitCode;
    }
    if (interrupted.load()) exitCode = kExitInterrupted;
    WriteRecords(streams.out, format, records, columns);
    return exitCode;
}

std::optional<std::string> ReadText(const std::string& path, std::string& error) {
    std::ifstream in(platform::Utf8Path(path), std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes `text` to a new file beside `path`, then puts it in its place: a
// file that is there is never left half written.
bool WriteText(const std::string& path, const std::string& text, std::ostream& err) {
    if (path == "-") {
        std::cout << text;
        return static_cast<bool>(std::cout.flush());
    }
    const std::string temporary = path + ".part";
    {
        std::ofstream out(platform::Utf8Path(temporary), std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            err << path << ": cannot be written\n";
            std::error_code ignored;
            std::filesystem::remove(platform::Utf8Path(temporary), ignored);
            return false;
        }
    }
    std::error_code failure;
    std::filesystem::rename(platform::Utf8Path(temporary), platform::Utf8Path(path), failure);
    if (failure) {
        err << path << ": cannot be written: " << failure.message() << '\n';
        return false;
    }
    return true;
}

// The converters of the backup file at `path`; nothing after a message.
std::optional<std::vector<Record>> LoadSite(const std::string& path, std::ostream& err) {
    std::string error;
    const auto text = ReadText(path, error);
    auto backup = text ? ReadSite(*text, error) : std::nullopt;
    if (!backup) err << path << ": " << error << '\n';
    return backup;
}

// Every converter a search finds, read: the records a backup keeps.
std::vector<Record> ReadSiteNow(const std::vector<FoundConverter>& found, SharedServices& shared, Streams streams,
                                int jobs, const std::atomic<bool>& interrupted) {
    std::vector<Record> records(found.size());
    ProgressLine progress(streams.err, streams.errIsTerminal, found.size());
    RunJobs(shared, found.size(), jobs, interrupted, [&](std::size_t i, Job& job) {
        const FoundConverter& converter = found[i];
        Record record;
        bool failed = false;
        if (converter.item.ModelKind != discovery::kModelPlain) {
            record = DiscoveredRecord(converter);
            record["configurable"] = false;
        } else {
            const ConverterResult result = GetSettingsOf(job.context(), job.env(), converter, converter.item.MacAddress);
            if (result.failure) {
                record = {{"mac", converter.item.MacAddress}, {"ip", converter.item.IpAddress},
                          {"error_code", result.failure->code}, {"error", result.failure->message}};
                failed = true;
            } else {
                for (const auto& [key, value] : result.record.items()) {
                    if (key != "target") record[key] = value;
                }
                record["has_password"] = converter.item.HasPassword;
            }
        }
        records[i] = std::move(record);
        progress.Done(failed);
    });
    progress.End();
    std::vector<Record> read;
    for (Record& r : records) {
        if (!r.is_null()) read.push_back(std::move(r));
    }
    return read;
}

}  // namespace

int RunGet(SharedServices& shared, Streams streams, const std::vector<Target>& targets, int jobs, Format format,
           const std::atomic<bool>& interrupted) {
    static const std::vector<std::string> kColumns = {
        "target", "mac", "ip", "generation", "model", "firmware", "name", "ip_mode", "netmask", "gateway",
        "command_port", "operation_port", "ip_filter_enabled", "ip_filter_start", "ip_filter_end", "baud_rate",
        "packet_timeout", "result", "error_code", "error"};
    return RunEach(shared, streams, targets, jobs, format, kColumns, "read", interrupted,
                   [](Job& job, const Target& target) { return GetSettings(job.context(), job.env(), target); });
}

int RunSet(SharedServices& shared, Streams streams, const Target& target, const SetRequest& request, Format format,
           const std::atomic<bool>& interrupted) {
    static const std::vector<std::string> kColumns = {"target", "mac",     "ip",         "result",
                                                      "written", "differs", "error_code", "error"};
    return RunEach(shared, streams, {target}, 1, format, kColumns, "verified", interrupted,
                   [&](Job& job, const Target& t) { return SetSettings(job.context(), job.env(), t, request); });
}

int RunRestart(SharedServices& shared, Streams streams, const std::vector<Target>& targets,
               std::uint32_t answerWaitMs, int jobs, Format format, const std::atomic<bool>& interrupted) {
    static const std::vector<std::string> kColumns = {"target", "mac", "ip", "result", "error_code", "error"};
    return RunEach(shared, streams, targets, jobs, format, kColumns, "restarted", interrupted,
                   [&](Job& job, const Target& target) {
                       return RestartConverter(job.context(), job.env(), target, answerWaitMs);
                   });
}

int RunBackup(Context& context, SharedServices& shared, Streams streams, const SiteOptions& options,
              const std::string& outPath, const std::atomic<bool>& interrupted) {
    const DiscoverResult search = Discover(context, options.search);
    WarnAboutSharedMacs(streams.err, search.converters);
    if (search.interrupted) return kExitInterrupted;
    if (search.converters.empty()) {
        streams.err << "no converter answered\n";
        return kExitNotFound;
    }
    const std::vector<Record> records = ReadSiteNow(search.converters, shared, streams, options.jobs, interrupted);
    std::size_t failed = 0;
    for (const Record& r : records) failed += r.contains("error") ? 1 : 0;
    if (!WriteText(outPath, SiteFile(options.takenUtc, records).dump(2) + "\n", streams.err)) return kExitFailed;
    streams.err << records.size() << " converters backed up to " << outPath;
    if (failed > 0) streams.err << ", " << failed << " of them could not be read";
    streams.err << '\n';
    if (interrupted.load() || records.size() < search.converters.size()) return kExitInterrupted;
    return failed > 0 ? kExitFailed : kExitOk;
}

int RunDiff(Context& context, SharedServices& shared, Streams streams, const SiteOptions& options,
            const std::string& sitePath, Format format, const std::atomic<bool>& interrupted) {
    const auto backup = LoadSite(sitePath, streams.err);
    if (!backup) return kExitUsage;
    DiscoverResult search = Discover(context, options.search);
    if (search.interrupted) return kExitInterrupted;
    // The backed-up converters that no broadcast reaches (behind routers) are
    // asked at their addresses.
    DiscoverOptions ask;
    for (const Record& c : *backup) {
        const std::string mac = TextAt(c, "mac");
        const bool found = std::any_of(search.converters.begin(), search.converters.end(),
                                       [&](const FoundConverter& f) { return f.item.MacAddress == mac; });
        if (const auto address = platform::Ipv4::Parse(TextAt(c, "ip")); !found && address) {
            ask.addresses.push_back(address->Value());
        }
    }
    if (!ask.addresses.empty()) {
        ask.timeoutMs = 1000;
        DiscoverResult more = Discover(context, ask);
        for (FoundConverter& f : more.converters) {
            const bool known = std::any_of(search.converters.begin(), search.converters.end(),
                                           [&](const FoundConverter& g) { return g.item.MacAddress == f.item.MacAddress; });
            if (!known) search.converters.push_back(std::move(f));
        }
    }
    if (search.converters.empty() && backup->empty()) {
        streams.err << "no converter answered\n";
        return kExitNotFound;
    }
    const std::vector<Record> now = ReadSiteNow(search.converters, shared, streams, options.jobs, interrupted);
    if (interrupted.load()) return kExitInterrupted;
    const std::vector<Record> rows = SiteDifferences(*backup, now);
    WriteRecords(streams.out, format, rows, {"mac", "ip", "setting", "backup", "now", "change"});
    streams.err << (rows.empty() ? "nothing changed since the backup" : std::to_string(rows.size()) + " differences")
                << '\n';
    return rows.empty() ? kExitOk : kExitFailed;
}

int RunPlan(Streams streams, const std::string& sitePath, const PlanOptions& options, const std::string& outPath) {
    const auto backup = LoadSite(sitePath, streams.err);
    if (!backup) return kExitUsage;
    std::string error;
    const auto plan = PlanCsv(*backup, options, error);
    if (!plan) {
        streams.err << error << '\n';
        return kExitUsage;
    }
    return WriteText(outPath, *plan, streams.err) ? kExitOk : kExitFailed;
}

int RunApply(Context& context, SharedServices& shared, Streams streams, const ApplyOptions& options,
             const std::string& path, Format format, const std::atomic<bool>& interrupted) {
    // What to apply: a plan, or a backup to restore.
    std::string error;
    const auto text = ReadText(path, error);
    if (!text) {
        streams.err << error << '\n';
        return kExitUsage;
    }
    const std::size_t first = text->find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    const bool restore = first != std::string::npos && (*text)[first] == '{';
    std::optional<std::vector<PlannedChange>> changes;
    if (restore) {
        const auto backup = ReadSite(*text, error);
        if (backup) changes = RestoreChanges(*backup, options.renames, error);
    } else if (!options.renames.empty()) {
        error = "--mac goes with a backup file, not a plan";
    } else {
        changes = ReadPlan(*text, error);
    }
    if (!changes) {
        streams.err << path << ": " << error << '\n';
        return kExitUsage;
    }
    if (!options.onlyFailedReport.empty()) {
        const auto reportText = ReadText(options.onlyFailedReport, error);
        Record report;
        try {
            report = reportText ? Record::parse(*reportText) : Record();
        } catch (const Record::exception& e) {  // a number too large to hold, too
            error = e.what();
        }
        if (!report.is_object() || !report.contains("converters") || !report["converters"].is_array()) {
            streams.err << options.onlyFailedReport << ": not a report of apply" << (error.empty() ? "" : ": " + error)
                        << '\n';
            return kExitUsage;
        }
        std::set<std::string> retry;
        for (const Record& c : report["converters"]) {
            const std::string state = TextAt(c, "state");
            if (state == "failed" || state == "not_started") retry.insert(TextAt(c, "mac"));
        }
        std::erase_if(*changes, [&](const PlannedChange& c) { return retry.count(c.mac) == 0; });
    }

    // The whole plan is checked before anything is written.
    std::vector<std::string> conflicts;
    auto where = [](const PlannedChange& c) {
        return (c.line ? "line " + std::to_string(c.line) + " (" + c.mac + ")" : c.mac) + ": ";
    };
    for (PlannedChange& change : *changes) {
        change.request.restart = true;
        change.request.dryRun = options.dryRun;
        change.request.answerWaitMs = options.answerWaitMs;
        if (const auto failure = CheckRequest(change.request, context.configTexts)) {
            conflicts.push_back(where(change) + failure->message);
        }
    }
    DiscoverOptions search = options.site.search;
    for (const PlannedChange& c : *changes) search.stopWhenAllListed.push_back(c.mac);
    search.lingerMs = kConflictListenMs;  // a second device answering for one of them
    DiscoverResult found = changes->empty() ? DiscoverResult{} : Discover(context, search);
    if (found.interrupted) return kExitInterrupted;
    // Who answers at the addresses the plan gives.
    DiscoverOptions occupied;
    std::map<std::string, std::vector<const PlannedChange*>> byAddress;
    for (const PlannedChange& c : *changes) {
        if (!c.request.ip) continue;
        byAddress[*c.request.ip].push_back(&c);
        if (const auto a = platform::Ipv4::Parse(*c.request.ip)) occupied.addresses.push_back(a->Value());
    }
    std::vector<FoundConverter> answering = found.converters;
    if (!occupied.addresses.empty()) {
        occupied.timeoutMs = 1000;
        DiscoverResult there = Discover(context, occupied);
        if (there.interrupted) return kExitInterrupted;
        answering.insert(answering.end(), there.converters.begin(), there.converters.end());
    }
    std::map<std::string, const FoundConverter*> byMac;
    for (const FoundConverter& f : found.converters) byMac.emplace(f.item.MacAddress, &f);
    // This computer's addresses are no converter's to take.
    std::vector<platform::Ipv4> local;
    for (const platform::Ipv4Network& n : context.sockets.LocalIpv4Networks().value_or(std::vector<platform::Ipv4Network>{})) {
        local.push_back(n.address);
    }
    for (const auto& [address, planned] : byAddress) {
        if (const auto ip = platform::Ipv4::Parse(address); ip && std::find(local.begin(), local.end(), *ip) != local.end()) {
            conflicts.push_back(address + ": an address of this computer");
        }
        if (planned.size() > 1) {
            std::string macs;
            for (const PlannedChange* c : planned) macs += (macs.empty() ? "" : ", ") + c->mac;
            conflicts.push_back(address + ": given to " + std::to_string(planned.size()) + " converters (" + macs + ")");
        }
        for (const FoundConverter& f : answering) {
            if (f.item.IpAddress != address) continue;
            const bool movingThere = std::any_of(planned.begin(), planned.end(),
                                                 [&](const PlannedChange* c) { return c->mac == f.item.MacAddress; });
            if (!movingThere) {
                conflicts.push_back(address + ": " + f.item.MacAddress + " answers there already");
                break;
            }
        }
    }
    for (const PlannedChange& c : *changes) {
        const auto it = byMac.find(c.mac);
        if (it == byMac.end()) {
            conflicts.push_back(where(c) + "not found");
            continue;
        }
        const FoundConverter& converter = *it->second;
        const discovery::TEthernetItem& item = converter.item;
        // Written only to the one converter that answers with its MAC, from
        // one address where nobody else answers.
        std::vector<std::string> sharing;
        for (const FoundConverter& f : found.converters) {
            if (&f == &converter) continue;
            const bool sameAddress = f.item.IpAddress == item.IpAddress ||
                                     std::find(f.alsoFrom.begin(), f.alsoFrom.end(), item.IpAddress) != f.alsoFrom.end();
            if (sameAddress) sharing.push_back(f.item.MacAddress);
        }
        if (!converter.alsoFrom.empty()) {
            std::string others;
            for (const std::string& a : converter.alsoFrom) others += " and " + a;
            conflicts.push_back(where(c) + "answered from " + item.IpAddress + others +
                                ": two converters share this MAC, or one is forged");
        }
        for (const std::string& other : sharing) {
            conflicts.push_back(where(c) + item.IpAddress + " answers with " + other +
                                " as well: two converters share this address, or one is forged");
        }
        if (c.request.dhcp.value_or(false)) continue;
        // The static addresses it will have, checked as the window checks
        // them (what the plan does not change stays as the converter said).
        const auto ip = platform::Ipv4::ParseField(c.request.ip.value_or(item.IpAddress));
        const auto mask = platform::Ipv4::ParseField(c.request.netmask.value_or(item.Netmask));
        const auto gateway = platform::Ipv4::ParseField(c.request.gateway.value_or(item.Gateway));
        if (!ip || !mask || !gateway) continue;  // a malformed value of the plan is named above
        const char* key = config::CheckStaticAddresses({ip, mask, gateway}, c.request.ip ? local : std::vector<platform::Ipv4>{});
        if (key == nullptr) continue;
        const std::string network = ip->Text() + "/" + mask->Text();
        if (std::string_view(key) == "GATEWAY") {
            conflicts.push_back(where(c) + "gateway " + gateway->Text() + " lies outside " + network + " or is no host of it");
        } else if (std::string_view(key) == "NETMASK") {
            conflicts.push_back(where(c) + "netmask " + mask->Text() + " is no network mask");
        } else {
            conflicts.push_back(where(c) + "ip " + ip->Text() + " is no address a converter may hold in " + network +
                                " with gateway " + gateway->Text());
        }
    }
    const std::string started = options.site.takenUtc;
    Record report = {{"corvane_report", 1}, {"source", path}, {"started", started}, {"jobs", options.site.jobs},
                     {"dry_run", options.dryRun}};
    if (!conflicts.empty()) {
        for (const std::string& c : conflicts) streams.err << "conflict: " << c << '\n';
        streams.err << "the plan is refused: nothing was written\n";
        report["refused"] = conflicts;
        report["converters"] = Record::array();
        if (!options.reportPath.empty()) WriteText(options.reportPath, report.dump(2) + "\n", streams.err);
        return kExitUsage;
    }

    // Up to `jobs` converters at once; Ctrl+C starts no further one.
    std::vector<std::optional<ConverterResult>> results(changes->size());
    ProgressLine progress(streams.err, streams.errIsTerminal, changes->size());
    RunJobs(shared, changes->size(), options.site.jobs, interrupted, [&](std::size_t i, Job& job) {
        const PlannedChange& c = (*changes)[i];
        results[i] = SetSettingsOn(job.context(), job.env(), *byMac.at(c.mac), c.request, c.mac);
        progress.Done(results[i]->failure.has_value());
    });
    progress.End();

    std::vector<Record> rows;
    report["interrupted"] = interrupted.load();
    report["converters"] = Record::array();
    std::size_t failed = 0;
    for (std::size_t i = 0; i < changes->size(); ++i) {
        const PlannedChange& c = (*changes)[i];
        const FoundConverter& f = *byMac.at(c.mac);
        Record entry = {{"mac", c.mac}, {"line", c.line}, {"ip_before", f.item.IpAddress}};
        if (!results[i]) {
            entry["state"] = "not_started";
            entry["ip_after"] = f.item.IpAddress;
            entry["new"] = c.requested;
            report["converters"].push_back(entry);
            rows.push_back({{"mac", c.mac}, {"ip", f.item.IpAddress}, {"state", "not_started"}, {"written", ""},
                            {"differs", ""}, {"error_code", ""}, {"error", ""}});
            continue;
        }
        const ConverterResult& r = *results[i];
        const Record& record = r.record;
        const std::string result = record.value("result", "failed");
        const std::string state = r.failure ? "failed" : result;
        failed += r.failure ? 1 : 0;
        entry["state"] = state;
        entry["ip_after"] = record.value("ip", f.item.IpAddress);
        entry["old"] = record.value("old", Record());
        entry["new"] = options.dryRun ? record.value("new", Record::object()) : c.requested;
        entry["written"] = record.value("written", Record::array());
        entry["differs"] = record.value("differs", Record::array());
        entry["error_code"] = r.failure ? r.failure->code : std::string();
        entry["error"] = r.failure ? r.failure->message : std::string();
        report["converters"].push_back(entry);
        if (r.failure) streams.err << c.mac << ": " << r.failure->message << '\n';
        if (options.dryRun) {
            const Record& old = entry["old"];
            for (const auto& [key, value] : entry["new"].items()) {
                rows.push_back({{"mac", c.mac}, {"ip", f.item.IpAddress}, {"setting", key},
                                {"old", key == "password" ? std::string() : PlanCell(old, key)},
                                {"new", key == "password" ? std::string("(new)") : PlanCell(entry["new"], key)}});
            }
            if (r.failure) {
                rows.push_back({{"mac", c.mac}, {"ip", f.item.IpAddress}, {"setting", ""}, {"old", ""},
                                {"new", "failed: " + r.failure->message}});
            }
        } else {
            rows.push_back({{"mac", c.mac}, {"ip", entry["ip_after"]}, {"state", state}, {"written", entry["written"]},
                            {"differs", entry["differs"]}, {"error_code", entry["error_code"]},
                            {"error", entry["error"]}});
        }
    }
    report["finished"] = UtcNowText();
    if (options.dryRun) {
        WriteRecords(streams.out, format, rows, {"mac", "ip", "setting", "old", "new"});
    } else {
        WriteRecords(streams.out, format, rows, {"mac", "ip", "state", "written", "differs", "error_code", "error"});
    }
    if (!options.reportPath.empty() && !WriteText(options.reportPath, report.dump(2) + "\n", streams.err)) {
        return kExitFailed;
    }
    if (interrupted.load()) return kExitInterrupted;
    return failed > 0 ? kExitFailed : kExitOk;
}

int RunDiscover(Context& context, Streams streams, const DiscoverOptions& options, Format format) {
    const DiscoverResult result = Discover(context, options);
    std::vector<Record> records;
    for (const FoundConverter& found : result.converters) records.push_back(DiscoveredRecord(found));
    if (format == Format::kTable) {
        // The grid as the main window shows it, in the run's language.
        std::vector<Record> rows;
        std::vector<std::string> columns;
        const auto headers = DiscoveredTableHeaders(context.mainTexts);
        for (std::size_t c = 0; c < headers.size(); ++c) columns.push_back(std::to_string(c));
        int number = 0;
        for (const FoundConverter& found : result.converters) {
            Record row = Record::object();
            const auto cells = DiscoveredTableRow(found, ++number, context.mainTexts);
            for (std::size_t c = 0; c < cells.size(); ++c) row[columns[c]] = cells[c];
            rows.push_back(std::move(row));
        }
        WriteRecords(streams.out, format, rows, columns, headers);
    } else {
        WriteRecords(streams.out, format, records, DiscoveredColumns());
    }
    WarnAboutSharedMacs(streams.err, result.converters);
    if (result.interrupted) return kExitInterrupted;
    if (result.converters.empty()) {
        streams.err << "no converter answered\n";
        return kExitNotFound;
    }
    if (options.expect > 0 && static_cast<int>(result.converters.size()) < options.expect) {
        streams.err << result.converters.size() << " of the " << options.expect
                    << " converters expected answered\n";
        return kExitNotFound;
    }
    return kExitOk;
}

}  // namespace corvane::ops
