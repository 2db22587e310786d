#include "ops/commands.h"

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

}  // namespace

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
