// corvane-cli's verbs, without the option parsing: each takes its options,
// writes its data to `out` and its messages to `err`, and returns the exit
// code (ops/exit_codes.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ops/configure.h"
#include "ops/context.h"
#include "ops/discover.h"
#include "ops/jobs.h"
#include "ops/output.h"
#include "ops/site.h"

namespace corvane::ops {

struct Streams {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;  // progress lines only then
};

// Most converters worked on at once by default (site-wide verbs and lists
// of targets).
inline constexpr int kDefaultJobs = 64;

int RunDiscover(Context& context, Streams streams, const DiscoverOptions& options, Format format);

// Each target (up to `jobs` at once); the records of all in the targets'
// order, a line on `err` for each failure. The exit code is that of the first
// target that failed; 130 after Ctrl+C, which starts no further target.
int RunGet(Context& context, Streams streams, const std::vector<Target>& targets, int jobs, Format format,
           const std::atomic<bool>& interrupted);
int RunSet(Context& context, Streams streams, const Target& target, const SetRequest& request, Format format,
           const std::atomic<bool>& interrupted);
int RunRestart(Context& context, Streams streams, const std::vector<Target>& targets, std::uint32_t answerWaitMs,
               int jobs, Format format, const std::atomic<bool>& interrupted);

// Site-wide verbs. `search` finds the converters (the broadcast, or an
// address list; `context` runs it and can be interrupted).
struct SiteOptions {
    DiscoverOptions search;
    int jobs = kDefaultJobs;
    std::string takenUtc;  // the time written into a backup
};

// Every converter found, read and written to `outPath` (JSON, never a
// password). 0 when every one was read, 1 when one was not, 3 when none answered.
int RunBackup(Context& context, Streams streams, const SiteOptions& options, const std::string& outPath,
              const std::atomic<bool>& interrupted);

// The converters of the backup file at `path`; nothing after a message on `err`.
std::optional<std::vector<Record>> LoadSite(const std::string& path, std::ostream& err);

// Whether a converter that answered is read (a protected one without a
// password, say, need not be); empty: every configurable converter is.
using ReadChoice = std::function<bool(const FoundConverter&)>;

// What a backup keeps of a converter that answered: its settings as `get`
// reads them (with has_password), or the error that kept them from being
// read (`failed` is set then); a WiFi model, or one that `read` leaves alone,
// what discovery says of it with "configurable": false.
Record SiteRecordOf(Context& context, const FoundConverter& converter, const ReadChoice& read, bool& failed);

// The site now beside its backup, as diff and check see it.
struct SiteComparison {
    std::vector<FoundConverter> found;  // every converter that answered
    // Each found converter's record, in the same order: its settings as
    // `get` reads them, the error that kept them from being read, or (a
    // WiFi model, or one `read` left alone) what discovery says of it with
    // "configurable": false, which nothing is compared with.
    std::vector<Record> now;
    std::vector<Record> differences;  // SiteDifferences(backup, now)
    bool interrupted = false;
};

// The search ends once every backed-up converter has answered (and a moment
// more, for any new one beside them); the backed-up converters that no
// broadcast reaches (behind routers) are then asked at their addresses, and
// every converter found is read, up to `jobs` at once.
SiteComparison CompareWithBackup(Context& context, Streams streams, const SiteOptions& options,
                                 const std::vector<Record>& backup, const std::atomic<bool>& interrupted,
                                 const ReadChoice& read = {});

// What changed since the backup in `sitePath`: 0 nothing, 1 something (the
// rows say what), 3 none answered.
int RunDiff(Context& context, Streams streams, const SiteOptions& options, const std::string& sitePath, Format format,
            const std::atomic<bool>& interrupted);

// The plan of the backup in `sitePath`, as CSV, to `outPath`.
int RunPlan(Streams streams, const std::string& sitePath, const PlanOptions& options, const std::string& outPath);

struct ApplyOptions {
    SiteOptions site;
    bool dryRun = false;
    std::string reportPath;
    std::string onlyFailedReport;               // retry only the failures of this report
    std::map<std::string, std::string> renames;  // restore: backed-up MAC -> replacement MAC
    std::vector<std::string> only;               // only these MACs of the plan or backup (empty: all)
    std::uint32_t answerWaitMs = kDefaultAnswerWaitMs;
};

// A plan (CSV) or a backup (JSON, restored) applied: checked whole first
// (validation, the converters found, no two given one address, no address
// taken by another converter, gateways inside their networks: any conflict
// refuses the plan with 2 and nothing written), then worked on up to `jobs`
// converters at once, each ending verified, unchanged or failed; the report
// lists them all. 0 when none failed, 1 when one did, 130 after Ctrl+C.
int RunApply(Context& context, Streams streams, const ApplyOptions& options, const std::string& path, Format format,
             const std::atomic<bool>& interrupted);

}  // namespace corvane::ops
