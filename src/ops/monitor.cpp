/*
 * Turns the outcome of a site search into one status per converter, and those into metrics, table
 * rows, a summary line and an exit code. StatusesAgainstBackup joins the backup's records with the
 * converters found, by MAC address. The resulting SitePass is what SiteFamilies, CheckRows and
 * PassSummary read, without changing it, so their outputs agree with one another. RunCheck takes a
 * single check through all of these steps; nothing here is kept from one call to the next.
 */
#include "ops/monitor.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <ostream>

#include "ops/exit_codes.h"
#include "ops/files.h"

namespace corvane::ops {
namespace {

std::string GenerationText(const Record& record) {
    // The record may lack the field or hold something other than an integer there; both give an
    // empty text.
    const auto found = record.find("generation");
    if (found == record.end() || !found->is_number_integer()) return {};
    return std::to_string(found->get<int>());
}

// Leaves `state` at its initial value: StatusesAgainstBackup sets it for new converters and relies
// on that value for the expected ones that answered.
ConverterStatus AnsweredStatus(const FoundConverter& found, double now) {
    ConverterStatus status;
    status.mac = found.item.MacAddress;
    status.ip = found.item.IpAddress;
    status.name = found.item.DeviceName;
    status.generation = found.item.FirmwareGeneration() == 1 ? "1" : "2";
    status.lastSeen = now;
    return status;
}

}  // namespace

const char* StateText(ConverterState state) {
    switch (state) {
        case ConverterState::kUp:
            return "up";
        case ConverterState::kDown:
            return "down";
        case ConverterState::kNew:
            return "new";
    }
    // Reached by a value that no case names. Without a default label, the compiler can warn about
    // an enumerator left out of the switch.
    return "up";
}

std::size_t SitePass::Count(ConverterState state) const {
    return static_cast<std::size_t>(std::count_if(converters.begin(), converters.end(),
                                                  [state](const ConverterStatus& c) { return c.state == state; }));
}

// A new converter makes this false as well, not being kUp. A pass without converters gives true,
// which is why RunCheck also asks whether something was found.
bool SitePass::AsBackedUp() const {
    return std::all_of(converters.begin(), converters.end(), [](const ConverterStatus& c) {
        return c.state == ConverterState::kUp && c.drift.empty() && !c.addressChanged && c.errorCode.empty();
    });
}

// Wall-clock time, fit for a timestamp; RunCheck measures its duration with the steady clock,
// which a clock adjustment does not move.
double UnixNow() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// Expected converters come first, in the backup's order, whether they answered or not; the new
// ones follow. An index into `comparison.found` is used for `comparison.now` too, so the two lists
// must stay parallel.
std::vector<ConverterStatus> StatusesAgainstBackup(const std::vector<Record>& backup, const SiteComparison& comparison,
                                                   double now) {
    std::map<std::string, std::size_t> foundAt;
    for (std::size_t i = 0; i < comparison.found.size(); ++i) foundAt[comparison.found[i].item.MacAddress] = i;
    std::map<std::string, std::vector<std::string>> drift;
    for (const Record& row : comparison.differences) {
        // Rows with another kind of change are not drift. The settings keep the order in which the
        // comparison lists them.
        if (TextAt(row, "change") == "changed") drift[TextAt(row, "mac")].push_back(TextAt(row, "setting"));
    }
    auto readInto = [&](ConverterStatus& status, std::size_t i) {
        // `now` may hold fewer records than `found`; a converter past its end has no reading and
        // so no error.
        if (i >= comparison.now.size()) return;
        const Record& record = comparison.now[i];
        // An "error" key marks a converter that answered but could not be read. It stays up or
        // new, and the error is carried beside the state.
        if (!record.contains("error")) return;
        status.errorCode = TextAt(record, "error_code");
        status.error = TextAt(record, "error");
    };
    std::vector<ConverterStatus> statuses;
    for (const Record& b : backup) {
        const std::string mac = TextAt(b, "mac");
        const auto at = foundAt.find(mac);
        ConverterStatus status;
        if (at == foundAt.end()) {
            // Nothing answered, so the backup says who this is. lastSeen stays unset, and
            // SiteFamilies then writes no last-seen sample for it.
            status.mac = mac;
            status.ip = TextAt(b, "ip");
            status.name = TextAt(b, "name");
            status.generation = GenerationText(b);
            status.state = ConverterState::kDown;
        } else {
            // Replaces the whole status, so it must come before the error, the backup's address
            // and the drift are filled in.
            status = AnsweredStatus(comparison.found[at->second], now);
            readInto(status, at->second);
            // What is left in foundAt after this loop is what the backup does not know: the new
            // converters.
            foundAt.erase(at);
        }
        status.knownIp = TextAt(b, "ip");
        // A converter that is down has not moved, and a backup record without an address gives
        // nothing to compare with.
        status.addressChanged = status.Answered() && !status.knownIp.empty() && status.ip != status.knownIp;
        if (const auto d = drift.find(mac); d != drift.end()) status.drift = d->second;
        statuses.push_back(std::move(status));
    }
    // The new ones in the order they answered.
    for (std::size_t i = 0; i < comparison.found.size(); ++i) {
        // Walks `found` rather than foundAt, whose order is that of the MACs and not of the
        // answers.
        if (!foundAt.count(comparison.found[i].item.MacAddress)) continue;
        ConverterStatus status = AnsweredStatus(comparison.found[i], now);
        status.state = ConverterState::kNew;
        readInto(status, i);
        statuses.push_back(std::move(status));
    }
    return statuses;
}

// A family that does not apply is left out whole, HELP and TYPE lines included: drift without a
// backup, the counts and the error total unless the options ask for them.
std::vector<metrics::Family> SiteFamilies(const SitePass& pass, const FamilyOptions& options) {
    using metrics::Family;
    Family up{"corvane_converter_up",
              "Whether the converter answered the last search (1) or not (0); ip and name are where it answered and "
              "what it calls itself, or as last known",
              metrics::Type::kGauge,
              {}};
    Family drift{"corvane_converter_setting_drift",
                 "1 for each setting of the converter that differs from the site's backup",
                 metrics::Type::kGauge,
                 {}};
    Family moved{"corvane_converter_address_changed",
                 "Whether the converter answered from another address than the backup's (or than where it first "
                 "answered, without a backup)",
                 metrics::Type::kGauge,
                 {}};
    Family seen{"corvane_converter_last_seen_timestamp_seconds",
                "When the converter last answered, in seconds since 1970-01-01 00:00 UTC",
                metrics::Type::kGauge,
                {}};
    for (const ConverterStatus& c : pass.converters) {
        // Only this family carries address and name. Prometheus starts a new series when a label
        // changes, so the other families name a converter by its MAC and keep their series when it
        // moves or is renamed.
        up.samples.push_back(
            {{{"mac", c.mac}, {"ip", c.ip}, {"name", c.name}, {"generation", c.generation}}, c.Answered() ? 1.0 : 0.0});
        // A setting that matches the backup gets no sample, not a 0, so a drift that is put right
        // disappears from the next exposition.
        for (const std::string& setting : c.drift) drift.samples.push_back({{{"mac", c.mac}, {"setting", setting}}, 1});
        // No sample for a converter that is down: a 0 would claim that its address had been seen
        // unchanged.
        if (c.Answered()) moved.samples.push_back({{{"mac", c.mac}}, c.addressChanged ? 1.0 : 0.0});
        if (c.lastSeen) seen.samples.push_back({{{"mac", c.mac}}, *c.lastSeen});
    }
    std::vector<Family> families = {std::move(up)};
    if (pass.withBackup) families.push_back(std::move(drift));
    families.push_back(std::move(moved));
    families.push_back(std::move(seen));
    if (options.counts) {
        Family counts{"corvane_converters",
                      "Converters by state: up (expected and answering), down (expected, not answering), new "
                      "(answering, not in the backup)",
                      metrics::Type::kGauge,
                      {}};
        // States without converters are written too, as 0, so that their series do not come and
        // go.
        for (const ConverterState state : {ConverterState::kUp, ConverterState::kDown, ConverterState::kNew}) {
            counts.samples.push_back({{{"state", StateText(state)}}, static_cast<double>(pass.Count(state))});
        }
        families.push_back(std::move(counts));
    }
    families.push_back({"corvane_scan_duration_seconds",
                        "How long the last search and reading of the site took",
                        metrics::Type::kGauge,
                        {{{}, pass.seconds}}});
    // The total comes from the caller, because a pass knows its own errors alone and a counter has
    // to add up over many.
    if (options.errorsTotal) {
        families.push_back({"corvane_scan_errors_total",
                            "Converters that answered but could not be read, and searches that failed, since the "
                            "exporter started",
                            metrics::Type::kCounter,
                            {{{}, static_cast<double>(*options.errorsTotal)}}});
    }
    return families;
}

// These names must match the keys set in CheckRows; a column added to one belongs in the other.
std::vector<std::string> CheckColumns() {
    return {"mac", "ip", "name", "generation", "state", "backup_ip", "address_changed", "drift", "error_code", "error"};
}

std::vector<Record> CheckRows(const SitePass& pass) {
    std::vector<Record> rows;
    for (const ConverterStatus& c : pass.converters) {
        rows.push_back({{"mac", c.mac},
                        {"ip", c.ip},
                        {"name", c.name},
                        {"generation", c.generation},
                        {"state", StateText(c.state)},
                        {"backup_ip", c.knownIp},
                        {"address_changed", c.addressChanged},
                        {"drift", c.drift},
                        {"error_code", c.errorCode},
                        {"error", c.error}});
    }
    return rows;
}

// With a backup, for example, "3 up, 1 down, 0 new; 1 drifted, 0 address changed, 2 unread".
// Without one the drifted part is dropped and the semicolon moves to the address count.
std::string PassSummary(const SitePass& pass) {
    std::size_t drifted = 0;
    std::size_t moved = 0;
    std::size_t unread = 0;
    for (const ConverterStatus& c : pass.converters) {
        // Counts converters, not settings: one with five changed settings adds 1.
        drifted += c.drift.empty() ? 0 : 1;
        moved += c.addressChanged ? 1 : 0;
        unread += c.errorCode.empty() ? 0 : 1;
    }
    std::string text = std::to_string(pass.Count(ConverterState::kUp)) + " up, " +
                       std::to_string(pass.Count(ConverterState::kDown)) + " down, " +
                       std::to_string(pass.Count(ConverterState::kNew)) + " new";
    if (pass.withBackup) text += "; " + std::to_string(drifted) + " drifted";
    text += (pass.withBackup ? ", " : "; ") + std::to_string(moved) + " address changed, " + std::to_string(unread) +
            " unread";
    return text;
}

// Returns kExitUsage when the output or the backup is unusable, kExitInterrupted when stopped,
// kExitNotFound when nothing answered, kExitOk when the site is as backed up, and kExitFailed for
// a difference, an unread converter or a failed write of the textfile.
int RunCheck(Context& context, Streams streams, const SiteOptions& options, const std::string& sitePath, Format format,
             const std::string& textfilePath, const std::atomic<bool>& interrupted) {
    // Where the metrics go is tried before the site is searched.
    if (!textfilePath.empty()) {
        if (const auto why = CannotWrite(textfilePath)) {
            streams.err << *why << '\n';
            return kExitUsage;
        }
    }
    const auto backup = LoadSite(sitePath, streams.err);
    if (!backup) return kExitUsage;
    // Started after the backup is loaded, so the duration covers the search and the comparison but
    // not the reading of the file.
    const auto started = std::chrono::steady_clock::now();
    const SiteComparison comparison = CompareWithBackup(context, streams, options, *backup, interrupted);
    // Leaves before anything is written: an incomplete search would show converters as down, and
    // the textfile of an earlier run stays as it was.
    if (comparison.interrupted) return kExitInterrupted;
    SitePass pass;
    pass.withBackup = true;
    pass.converters = StatusesAgainstBackup(*backup, comparison, UnixNow());
    pass.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (const ConverterStatus& c : pass.converters) pass.errors += c.errorCode.empty() ? 0 : 1;
    WriteRecords(streams.out, format, CheckRows(pass), CheckColumns());
    // Flushed so that the rows are out before the summary goes to the other stream.
    streams.out.flush();
    const bool good = !comparison.found.empty() && pass.AsBackedUp();
    streams.err << PassSummary(pass) << (good ? ": as backed up" : "") << '\n';
    // Written whatever the outcome, since a site with drift or converters down is what the metrics
    // are there to show. A failed write decides the exit code even when nothing answered.
    if (!textfilePath.empty() && !WriteText(textfilePath, metrics::Exposition(SiteFamilies(pass, {})), streams.err)) {
        return kExitFailed;
    }
    // Tested after the textfile is written, so that a silent site still leaves metrics with its
    // converters at 0.
    if (comparison.found.empty()) {
        streams.err << "no converter answered\n";
        return kExitNotFound;
    }
    return good ? kExitOk : kExitFailed;
}

}  // namespace corvane::ops
