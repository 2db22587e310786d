// Watching a site: each converter's state in one pass over the site (up,
// down or new, its settings' drift from the backup, an address changed),
// the rows `check` prints and the metrics that `check --textfile` and the
// exporter write of a pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/commands.h"
#include "ops/metrics.h"

namespace corvane::ops {

enum class ConverterState {
    kUp,    // expected, and it answered
    kDown,  // expected (in the backup, or seen by an earlier pass), and it did not answer
    kNew,   // it answered and the backup does not hold it
};

// "up", "down", "new".
const char* StateText(ConverterState state);

struct ConverterStatus {
    std::string mac;
    std::string ip;          // where it answered; where it was last known when it did not
    std::string name;        // as it calls itself (the backup's name when it did not answer)
    std::string generation;  // "1", "2", or "" when not known
    ConverterState state = ConverterState::kUp;
    std::string knownIp;             // its address in the backup (or where it first answered); "" when none
    bool addressChanged = false;     // it answered, from another address than knownIp
    std::vector<std::string> drift;  // the settings that differ from the backup, in record order
    std::string errorCode;           // it answered, and its settings could not be read
    std::string error;
    std::optional<double> lastSeen;  // Unix time of the last pass in which it answered

    bool Answered() const { return state != ConverterState::kDown; }
};

// One pass over a site.
struct SitePass {
    std::vector<ConverterStatus> converters;  // the backup's order, then the new ones
    bool withBackup = false;                  // drift was measured against a backup
    double seconds = 0;                       // how long the pass took
    std::size_t errors = 0;                   // converters that answered and were not read, failed searches

    std::size_t Count(ConverterState state) const;
    // Every converter expected answered, none is new, no setting drifted,
    // no address changed, and every one was read where it was to be read.
    bool AsBackedUp() const;
};

// The seconds since 1970-01-01 00:00 UTC, now.
double UnixNow();

// Each converter's state from a comparison with the backup, at Unix time
// `now`: the backup's converters, then those found that it lacks.
std::vector<ConverterStatus> StatusesAgainstBackup(const std::vector<Record>& backup, const SiteComparison& comparison,
                                                   double now);

// Which families SiteFamilies writes besides the converters' own.
struct FamilyOptions {
    bool counts = true;                        // corvane_converters{state}
    std::optional<std::uint64_t> errorsTotal;  // corvane_scan_errors_total, a counter over the passes so far
};

// The metrics of a pass: corvane_converter_up{mac,ip,name,generation},
// corvane_converter_setting_drift{mac,setting} (with a backup only: 1 for
// each drifted setting), corvane_converter_address_changed{mac} (each
// converter that answered), corvane_converter_last_seen_timestamp_seconds{mac},
// corvane_converters{state}, corvane_scan_duration_seconds and, when given,
// corvane_scan_errors_total.
std::vector<metrics::Family> SiteFamilies(const SitePass& pass, const FamilyOptions& options);

// check's rows, one per converter, and their columns: mac, ip, name,
// generation, state, backup_ip, address_changed, drift, error_code, error.
std::vector<Record> CheckRows(const SitePass& pass);
std::vector<std::string> CheckColumns();

// "3 up, 1 down, 1 new; 2 drifted, 1 address changed, 0 unread".
std::string PassSummary(const SitePass& pass);

// One pass over the site against the backup in `sitePath` (a diff, and
// whether each converter answered): its rows on `out`, a summary on `err`,
// and, with a `textfilePath`, its metrics written there for node_exporter's
// textfile collector (replaced whole, readable by every user). 0 when every
// converter answered and is as backed up, 1 otherwise, 3 when none
// answered, 2 when the backup or the textfile's folder is unusable, 130
// after Ctrl+C.
int RunCheck(Context& context, Streams streams, const SiteOptions& options, const std::string& sitePath, Format format,
             const std::string& textfilePath, const std::atomic<bool>& interrupted);

}  // namespace corvane::ops
