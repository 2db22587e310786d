#include "ops/commands.h"

#include <functional>
#include <ostream>

#include "ops/exit_codes.h"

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

using Operation = std::function<ConverterResult(const Target&)>;

int RunEach(Context& context, Streams streams, const std::vector<Target>& targets, Format format,
            const std::vector<std::string>& columns, const char* success, const Operation& operation) {
    std::vector<Record> records;
    int exitCode = kExitOk;
    for (const Target& target : targets) {
        if (context.progress.IsCancelled()) {
            exitCode = kExitInterrupted;
            break;
        }
        const ConverterResult result = operation(target);
        records.push_back(WithOutcome(result.record, result, success));
        if (!result.failure) continue;
        streams.err << target.text << ": " << result.failure->message << '\n';
        if (result.failure->exitCode == kExitInterrupted) {
            exitCode = kExitInterrupted;
            break;
        }
        if (exitCode == kExitOk) exitCode = result.failure->exitCode;
    }
    WriteRecords(streams.out, format, records, columns);
    return exitCode;
}

}  // namespace

int RunGet(Context& context, Streams streams, ConfigEnvironment& env, const std::vector<Target>& targets,
           Format format) {
    static const std::vector<std::string> kColumns = {
        "target", "mac", "ip", "generation", "model", "firmware", "name", "ip_mode", "netmask", "gateway",
        "command_port", "operation_port", "ip_filter_enabled", "ip_filter_start", "ip_filter_end", "baud_rate",
        "packet_timeout", "result", "error_code", "error"};
    return RunEach(context, streams, targets, format, kColumns, "read",
                   [&](const Target& target) { return GetSettings(context, env, target); });
}

int RunSet(Context& context, Streams streams, ConfigEnvironment& env, const Target& target,
           const SetRequest& request, Format format) {
    static const std::vector<std::string> kColumns = {"target", "mac",     "ip",         "result",
                                                      "written", "differs", "error_code", "error"};
    return RunEach(context, streams, {target}, format, kColumns, "verified",
                   [&](const Target& t) { return SetSettings(context, env, t, request); });
}

int RunRestart(Context& context, Streams streams, ConfigEnvironment& env, const std::vector<Target>& targets,
               std::uint32_t answerWaitMs, Format format) {
    static const std::vector<std::string> kColumns = {"target", "mac", "ip", "result", "error_code", "error"};
    return RunEach(context, streams, targets, format, kColumns, "restarted",
                   [&](const Target& target) { return RestartConverter(context, env, target, answerWaitMs); });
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
