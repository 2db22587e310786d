/*
 * Carries out the commands that search for, read, change, back up, compare and plan converters,
 * and turns their outcomes into records, messages and exit codes. Get, set and restart share
 * RunEach, which runs one operation per target and reports in target order. Backup and diff search
 * first and then read what they found through ReadSiteNow. Apply is a sequence of phases in
 * PlanApply that collects each conflict before anything is written, then changes the converters in
 * waves. Results go to the output stream; warnings, progress and summaries go to the error stream.
 */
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
#include "ops/files.h"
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

// The addresses of a list that were not asked, or could not be, said once.
void SayWhatWasNotAsked(std::ostream& err, const DiscoverResult& result) {
    for (const auto& [address, why] : result.skipped) err << "not asked: " << address.Text() << ": " << why << '\n';
    // The count is the full number, but at most ten addresses are named: with 12 unreachable the
    // line says 12, lists ten and ends in "...".
    if (result.unreachable.empty()) return;
    constexpr std::size_t kNamed = 10;
    err << "no route to " << result.unreachable.size() << " of the addresses asked:";
    for (std::size_t i = 0; i < result.unreachable.size() && i < kNamed; ++i)
        err << ' ' << result.unreachable[i].Text();
    if (result.unreachable.size() > kNamed) err << " ...";
    err << '\n';
}

// Every record carries the target it answers for and how it ended.
Record WithOutcome(Record record, const ConverterResult& result, const char* success) {
    Record r = Record::object();
    r["target"] = result.target;
    for (const auto& [key, value] : record.items()) {
        // The outcome keys are held back from the copy and set below, so each record has them,
        // with an empty code and message when nothing failed.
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
    std::mutex mutex;
    // One slot per target, by its index. Jobs may end in any order, yet the records and messages
    // come out in the order of `targets`, and a slot still empty shows that its target has no
    // result.
    std::vector<std::optional<ConverterResult>> results(targets.size());
    ProgressLine progress(streams.err, streams.errIsTerminal && targets.size() > 1, targets.size());
    // What is known, written once: when every target ended, or when those
    // under way are given up (a target without a result is left out).
    auto write = [&] {
        std::lock_guard lock(mutex);
        std::vector<Record> records;
        int exitCode = kExitOk;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (!results[i]) {
                // Overrides the exit code of a failure before it. A failure after it cannot take
                // its place, since the code below is set only while it is still kExitOk.
                exitCode = kExitInterrupted;  // never started, or given up
                continue;
            }
            const ConverterResult& result = *results[i];
            records.push_back(WithOutcome(result.record, result, success));
            if (!result.failure) continue;
            streams.err << targets[i].text << ": " << result.failure->message << '\n';
            // The first failure in target order decides the exit code, however many follow. With
            // targets that end as ok, not found, failed, the command returns the code of the
            // second.
            if (exitCode == kExitOk) exitCode = result.failure->exitCode;
        }
        // Ctrl+C wins over the codes of single targets, even when each of them had already ended.
        if (interrupted.load()) exitCode = kExitInterrupted;
        WriteRecords(streams.out, format, records, columns);
        streams.out.flush();
        return exitCode;
    };
    RunJobs(
        shared, targets.size(), jobs, interrupted,
        [&](std::size_t i, Job& job) {
            ConverterResult result = operation(job, targets[i]);
            // Taken before the result is moved into its slot, because `result` must not be read
            // after that.
            const bool failed = result.failure.has_value();
            {
                // Held only to store the result. The operation itself runs outside the lock;
                // otherwise the jobs would wait for each other and `jobs` would have no effect.
                std::lock_guard lock(mutex);
                results[i] = std::move(result);
            }
            progress.Done(failed);
        },
        [&] { write(); });
    // The progress line shares the error stream with the messages `write` prints, so it is ended
    // first.
    progress.End();
    return write();
}

// Every converter a search finds, read: the records a backup keeps.
std::vector<Record> ReadSiteNow(const std::vector<FoundConverter>& found, SharedServices& shared, Streams streams,
                                int jobs, const std::atomic<bool>& interrupted, const ReadChoice& read = {}) {
    // Starts as null records. Each job writes only the element of its own index, so no lock is
    // needed, and an element that is still null belongs to a converter that was not read.
    std::vector<Record> records(found.size());
    ProgressLine progress(streams.err, streams.errIsTerminal, found.size());
    RunJobs(shared, found.size(), jobs, interrupted, [&](std::size_t i, Job& job) {
        bool failed = false;
        records[i] = SiteRecordOf(job.context(), found[i], read, failed);
        progress.Done(failed);
    });
    progress.End();
    std::vector<Record> kept;
    for (Record& r : records) {
        // Dropping the nulls makes the list shorter than `found` when reading was cut short, which
        // is how RunBackup notices missing converters.
        if (!r.is_null()) kept.push_back(std::move(r));
    }
    return kept;
}

}  // namespace

int RunGet(Context& context, Streams streams, const std::vector<Target>& targets, int jobs, Format format,
           const std::atomic<bool>& interrupted) {
    static const std::vector<std::string> kColumns = {"target",
                                                      "mac",
                                                      "ip",
                                                      "generation",
                                                      "model",
                                                      "firmware",
                                                      "name",
                                                      "ip_mode",
                                                      "netmask",
                                                      "gateway",
                                                      "command_port",
                                                      "operation_port",
                                                      "ip_filter_enabled",
                                                      "ip_filter_start",
                                                      "ip_filter_end",
                                                      "baud_rate",
                                                      "packet_timeout",
                                                      "pending_ip",
                                                      "result",
                                                      "error_code",
                                                      "error"};
    // "read" is the result shown when the record of GetSettings brings none of its own; a result
    // in the record takes precedence. Each job works with its own context from job.context(), not
    // with the one passed in.
    return RunEach(context.shared, streams, targets, jobs, format, kColumns, "read", interrupted,
                   [](Job& job, const Target& target) { return GetSettings(job.context(), target); });
}

int RunSet(Context& context, Streams streams, const Target& target, const SetRequest& request, Format format,
           const std::atomic<bool>& interrupted) {
    static const std::vector<std::string> kColumns = {"target", "mac",     "ip",         "result",
                                                      "written", "differs", "error_code", "error"};
    // A single target goes through the same path as many: one job, no progress line, and the same
    // rules for records and exit codes. `request` is captured by reference, which holds because
    // RunEach has finished its work before this function returns.
    return RunEach(context.shared, streams, {target}, 1, format, kColumns, "verified", interrupted,
                   [&](Job& job, const Target& t) { return SetSettings(job.context(), t, request); });
}

int RunRestart(Context& context, Streams streams, const std::vector<Target>& targets, std::uint32_t answerWaitMs,
               int jobs, Format format, const std::atomic<bool>& interrupted) {
    static const std::vector<std::string> kColumns = {"target", "mac", "ip", "result", "error_code", "error"};
    return RunEach(
        context.shared, streams, targets, jobs, format, kColumns, "restarted", interrupted,
        [&](Job& job, const Target& target) { return RestartConverter(job.context(), target, answerWaitMs); });
}

int RunBackup(Context& context, Streams streams, const SiteOptions& options, const std::string& outPath,
              const std::atomic<bool>& interrupted) {
    // Where the backup goes is tried before the site is searched and read.
    if (const auto why = CannotWrite(outPath)) {
        streams.err << *why << '\n';
        return kExitUsage;
    }
    const DiscoverResult search = Discover(context, options.search);
    SayWhatWasNotAsked(streams.err, search);
    WarnAboutSharedMacs(streams.err, search.converters);
    // Checked after the warnings, so what the search learned is still said, but before the
    // empty-list check, which would otherwise call a search that was cut short "no converter
    // answered".
    if (search.interrupted) return kExitInterrupted;
    if (search.converters.empty()) {
        streams.err << "no converter answered\n";
        return kExitNotFound;
    }
    const std::vector<Record> records =
        ReadSiteNow(search.converters, context.shared, streams, options.jobs, interrupted);
    // An interrupted backup misses converters: the file that was there stays.
    if (interrupted.load() || records.size() < search.converters.size()) {
        streams.err << "interrupted: " << records.size() << " of " << search.converters.size() << " converters read; "
                    << outPath << " was not written\n";
        return kExitInterrupted;
    }
    std::size_t failed = 0;
    // SiteRecordOf gives a converter that could not be read an "error" key, and that key is
    // counted here. Such a converter is still part of the backup, with its MAC and address.
    for (const Record& r : records) failed += r.contains("error") ? 1 : 0;
    if (!WriteText(outPath, JsonFileText(SiteFile(options.takenUtc, records)), streams.err)) {
        return kExitFailed;
    }
    streams.err << records.size() << " converters backed up to " << outPath;
    if (failed > 0) streams.err << ", " << failed << " of them could not be read";
    streams.err << '\n';
    // The file has been written even when some converters failed; the exit code only tells a
    // script that the backup is not complete. For example, 20 converters with 2 unreadable give a
    // file of 20 records and kExitFailed.
    return failed > 0 ? kExitFailed : kExitOk;
}

// Makes one of three records. A converter of another model, or one that `read` declines, keeps
// what the search said and is marked not configurable. One that fails to answer gets its MAC,
// address and error, and sets `failed`. One that was read gets its settings. Only the middle case
// counts as a failure.
Record SiteRecordOf(Context& context, const FoundConverter& converter, const ReadChoice& read, bool& failed) {
    failed = false;
    // An empty `read` declines nothing, so by default each plain model is read.
    if (converter.item.ModelKind != discovery::kModelPlain || (read && !read(converter))) {
        Record record = DiscoveredRecord(converter);
        record["configurable"] = false;
        return record;
    }
    const ConverterResult result = GetSettingsOf(context, converter, converter.item.MacAddress);
    if (result.failure) {
        failed = true;
        return {{"mac", converter.item.MacAddress},
                {"ip", converter.item.IpAddress},
                {"error_code", result.failure->code},
                {"error", result.failure->message}};
    }
    Record record;
    for (const auto& [key, value] : result.record.items()) {
        if (key != "target") record[key] = value;
    }
    // Whether a password is set comes from the converter's answer to the search, not from the
    // settings just read.
    record["has_password"] = converter.item.HasPassword;
    return record;
}

std::optional<std::vector<Record>> LoadSite(const std::string& path, std::ostream& err) {
    std::string error;
    const auto text = ReadText(path, error);
    // `error` is filled by whichever step failed. A file that cannot be read is not parsed, so its
    // message is not overwritten, and both cases end in the same line on `err`.
    auto backup = text ? ReadSite(*text, error) : std::nullopt;
    if (!backup) err << path << ": " << error << '\n';
    return backup;
}

SiteComparison CompareWithBackup(Context& context, Streams streams, const SiteOptions& options,
                                 const std::vector<Record>& backup, const std::atomic<bool>& interrupted,
                                 const ReadChoice& read) {
    SiteComparison comparison;
    // The search ends once every backed-up converter has answered (and a
    // moment more, for any new one beside them).
    DiscoverOptions everyone = options.search;
    // Added to whatever list the caller's search options already hold; `everyone` is a copy, so
    // those options stay as they were.
    for (const Record& c : backup) everyone.stopWhenAllListed.push_back(TextAt(c, "mac"));
    everyone.lingerMs = kConflictListenMs;
    DiscoverResult search = Discover(context, everyone);
    SayWhatWasNotAsked(streams.err, search);
    if (search.interrupted) {
        comparison.interrupted = true;
        return comparison;
    }
    // The backed-up converters that no broadcast reaches (behind routers) are
    // asked at their addresses.
    DiscoverOptions ask;
    for (const Record& c : backup) {
        const std::string mac = TextAt(c, "mac");
        const bool found = std::any_of(search.converters.begin(), search.converters.end(),
                                       [&](const FoundConverter& f) { return f.item.MacAddress == mac; });
        // Asked directly only when the first search did not bring it and the backup holds an
        // address that parses. A converter without a usable address stays missing and is left to
        // the comparison.
        if (const auto address = platform::Ipv4::Parse(TextAt(c, "ip")); !found && address) {
            ask.addresses.push_back(address->Value());
        }
    }
    if (!ask.addresses.empty()) {
        // A second for those asked directly; the waiting time of the caller's search does not
        // apply to them.
        ask.timeoutMs = 1000;
        DiscoverResult more = Discover(context, ask);
        for (FoundConverter& f : more.converters) {
            const bool known = std::any_of(search.converters.begin(), search.converters.end(),
                                           [&](const FoundConverter& g) { return g.item.MacAddress == f.item.MacAddress; });
            // Matched by MAC, because what answers at a backed-up address may be a converter the
            // first search already found, for instance after two of them swapped addresses. Adding
            // it again would read it twice and list it twice.
            if (!known) search.converters.push_back(std::move(f));
        }
    }
    comparison.found = std::move(search.converters);
    // `found` has to be moved into the comparison before this call, since `search.converters` is
    // empty after the move.
    comparison.now = ReadSiteNow(comparison.found, context.shared, streams, options.jobs, interrupted, read);
    comparison.interrupted = interrupted.load();
    // After an interruption some converters have no record, and a comparison would take them for
    // gone. The differences then stay empty and callers must look at `interrupted` first.
    if (!comparison.interrupted) comparison.differences = SiteDifferences(backup, comparison.now);
    return comparison;
}

int RunDiff(Context& context, Streams streams, const SiteOptions& options, const std::string& sitePath, Format format,
            const std::atomic<bool>& interrupted) {
    const auto backup = LoadSite(sitePath, streams.err);
    if (!backup) return kExitUsage;
    const SiteComparison comparison = CompareWithBackup(context, streams, options, *backup, interrupted);
    if (comparison.interrupted) return kExitInterrupted;
    // Only when both sides are empty is there nothing to say. If the backup lists converters and
    // none answers, the comparison goes on, so their absence is reported as differences.
    if (comparison.found.empty() && backup->empty()) {
        streams.err << "no converter answered\n";
        return kExitNotFound;
    }
    const std::vector<Record>& rows = comparison.differences;
    WriteRecords(streams.out, format, rows, {"mac", "ip", "setting", "backup", "now", "change"});
    streams.err << (rows.empty() ? "nothing changed since the backup" : std::to_string(rows.size()) + " differences")
                << '\n';
    // Differences give kExitFailed, so a script can tell "changed" from "unchanged" without
    // reading the rows.
    return rows.empty() ? kExitOk : kExitFailed;
}

// Works from the file alone: it takes no context and asks no converter. A backup that cannot be
// used or options that do not fit it are usage errors; only failing to write the plan gives
// kExitFailed.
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

namespace {

// An apply in its phases: load the plan or backup, select what
// --only-failed retries, check every change on its own, find the converters
// and every conflict between them, run the changes, report. A phase that
// fails ends the run with its exit code.
class PlanApply {
public:
    PlanApply(Context& context, Streams streams, const ApplyOptions& options, const std::string& path, Format format,
              const std::atomic<bool>& interrupted)
        : context_(context),
          streams_(streams),
          options_(options),
          path_(path),
          format_(format),
          interrupted_(interrupted) {}

    // The order of the phases matters. CheckEachChange completes the requests that RunChanges
    // later sends, FindConverters builds the lookups that FindConflicts reads, and FindConflicts
    // fills `after_`, from which OrderMoves makes the waves. All of them add to `conflicts_`,
    // which is looked at only once they are through, so the user sees every conflict in one go.
    int Run() {
        // The report's place is tried before anything is written to a converter.
        if (!options_.reportPath.empty()) {
            if (const auto why = CannotWrite(options_.reportPath)) {
                streams_.err << *why << '\n';
                return kExitUsage;
            }
        }
        if (!Load() || !Select()) return kExitUsage;
        CheckEachChange();
        if (!FindConverters()) {
            // Interrupted while searching: nothing was written, as the report says.
            results_.resize(changes_.size());
            // Report reads these lists by the index of a change, so they need their full size even
            // though no change was started.
            progress_.resize(changes_.size());
            started_.assign(changes_.size(), false);
            Report();
            return kExitInterrupted;
        }
        FindConflicts();
        OrderMoves();
        if (!conflicts_.empty()) return Refuse();
        RunChanges();
        return Report();
    }

private:
    // What to apply: a plan, or a backup to restore.
    bool Load() {
        std::string error;
        const auto text = ReadText(path_, error);
        if (!text) {
            streams_.err << error << '\n';
            return false;
        }
        // Skips blanks and the three bytes of a UTF-8 byte order mark, which editors may put in
        // front. If the first character left is "{", the file is taken as a JSON backup, otherwise
        // as a plan.
        const std::size_t first = text->find_first_not_of(" \t\r\n\xEF\xBB\xBF");
        const bool restore = first != std::string::npos && (*text)[first] == '{';
        std::optional<std::vector<PlannedChange>> changes;
        if (restore) {
            const auto backup = ReadSite(*text, error);
            // On failure `changes` stays empty and `error` says why, whether the file could not be
            // parsed or the restore could not be worked out; both are reported together below.
            if (backup) changes = RestoreChanges(*backup, options_.renames, error);
        } else if (!options_.renames.empty()) {
            error = "--mac goes with a backup file, not a plan";
        } else {
            changes = ReadPlan(*text, error);
        }
        if (!changes) {
            streams_.err << path_ << ": " << error << '\n';
            return false;
        }
        changes_ = std::move(*changes);
        return true;
    }

    // With --only, the changes of those converters; with --only-failed, the
    // changes whose converters failed or were not reached in that report.
    bool Select() {
        if (!options_.only.empty()) {
            for (const std::string& mac : options_.only) {
                // A MAC that the plan does not hold ends the run. Were it ignored, a typing error
                // would leave a converter unchanged without a word.
                if (std::none_of(changes_.begin(), changes_.end(),
                                 [&](const PlannedChange& c) { return c.mac == mac; })) {
                    streams_.err << path_ << ": --only " << mac << ": not in the plan\n";
                    return false;
                }
            }
            std::erase_if(changes_, [&](const PlannedChange& c) {
                return std::find(options_.only.begin(), options_.only.end(), c.mac) == options_.only.end();
            });
        }
        // Both selections can be combined: what is retried is then taken only from the changes
        // that --only has left.
        if (options_.onlyFailedReport.empty()) return true;
        std::string error;
        const auto reportText = ReadText(options_.onlyFailedReport, error);
        const auto parsed = reportText ? ParseJsonText(*reportText, error) : std::nullopt;
        // Null when the file could not be read or parsed, so the one check below covers those
        // cases as well as JSON of another shape.
        const Record report = parsed.value_or(Record());
        if (!report.is_object() || !report.contains("converters") || !report["converters"].is_array()) {
            streams_.err << options_.onlyFailedReport << ": not a report of apply"
                         << (error.empty() ? "" : ": " + error) << '\n';
            return false;
        }
        std::set<std::string> retry;
        for (const Record& c : report["converters"]) {
            const std::string state = TextAt(c, "state");
            // Each state but these three is retried, including "written" and
            // "restarted_unverified", where the change was sent but not confirmed, and
            // "not_started" and "interrupted".
            if (state != "verified" && state != "unchanged" && state != "dry_run") retry.insert(TextAt(c, "mac"));
        }
        std::erase_if(changes_, [&](const PlannedChange& c) { return retry.count(c.mac) == 0; });
        earlier_ = report;  // the rest of the site's state, for this run's report
        return true;
    }

    static std::string Where(const PlannedChange& c) {
        return (c.line ? "line " + std::to_string(c.line) + " (" + c.mac + ")" : c.mac) + ": ";
    }

    // Each change's values, validated on their own.
    void CheckEachChange() {
        for (PlannedChange& change : changes_) {
            // Set here and not by the plan: an apply asks for a restart with each change.
            // RunChanges copies these requests, so this has to happen before it.
            change.request.restart = true;
            change.request.dryRun = options_.dryRun;
            change.request.answerWaitMs = options_.answerWaitMs;
            if (const auto failure = CheckRequest(change.request, context_.shared.configTexts)) {
                // A bad value does not stop the loop, so all of them are named together; the entry
                // in `conflicts_` is what keeps the plan from being run.
                conflicts_.push_back(Where(change) + failure->message);
            }
        }
    }

    // The planned converters, and whoever answers at the addresses the plan
    // gives. False after Ctrl+C.
    bool FindConverters() {
        DiscoverOptions search = options_.site.search;
        for (const PlannedChange& c : changes_) {
            // Rows that ask for nothing are not waited for, so a converter that is switched off
            // does not hold up the search when nothing is to be changed on it.
            if (!c.requested.empty()) search.stopWhenAllListed.push_back(c.mac);
        }
        search.lingerMs = kConflictListenMs;  // a second device answering for one of them
        found_ = changes_.empty() ? DiscoverResult{} : Discover(context_, search);
        SayWhatWasNotAsked(streams_.err, found_);
        if (found_.interrupted) return false;
        DiscoverOptions occupied;
        for (const PlannedChange& c : changes_) {
            if (!c.request.ip) continue;
            // Keeps a pointer to the element in `changes_`. From here on that vector must not
            // grow, shrink or be reordered, or these pointers and the indexes worked out from them
            // go wrong.
            byAddress_[*c.request.ip].push_back(&c);
            if (const auto a = platform::Ipv4::Parse(*c.request.ip)) occupied.addresses.push_back(a->Value());
        }
        // A copy, to which the converters at the planned addresses are added. `found_` must stay
        // untouched, because `byMac_` points into it. The same converter can be in `answering_`
        // twice, once from each search.
        answering_ = found_.converters;
        if (!occupied.addresses.empty()) {
            occupied.timeoutMs = 1000;
            DiscoverResult there = Discover(context_, occupied);
            if (there.interrupted) return false;
            answering_.insert(answering_.end(), there.converters.begin(), there.converters.end());
        }
        // emplace keeps the first entry for a MAC. A second device with the same MAC does not
        // replace it; CheckTheOneConverter looks for that case.
        for (const FoundConverter& f : found_.converters) byMac_.emplace(f.item.MacAddress, &f);
        // This computer's addresses are no converter's to take.
        for (const platform::Ipv4Network& n :
             context_.shared.sockets.LocalIpv4Networks().value_or(std::vector<platform::Ipv4Network>{})) {
            local_.push_back(n.address);
        }
        return true;
    }

    // Addresses given twice or held already; converters missing, answering
    // for more than one, or given addresses that would lose them.
    void FindConflicts() {
        // One list per change, with the same indexes as `changes_`; an empty list means the change
        // waits for nobody.
        after_.assign(changes_.size(), {});
        for (const auto& [address, planned] : byAddress_) {
            if (const auto ip = platform::Ipv4::Parse(address);
                ip && std::find(local_.begin(), local_.end(), *ip) != local_.end()) {
                conflicts_.push_back(address + ": an address of this computer");
            }
            if (planned.size() > 1) {
                std::string macs;
                for (const PlannedChange* c : planned) macs += (macs.empty() ? "" : ", ") + c->mac;
                conflicts_.push_back(address + ": given to " + std::to_string(planned.size()) + " converters (" + macs +
                                     ")");
            }
            for (const FoundConverter& f : answering_) {
                if (f.item.IpAddress != address) continue;
                const bool movingThere = std::any_of(planned.begin(), planned.end(), [&](const PlannedChange* c) {
                    return c->mac == f.item.MacAddress;
                });
                // The converter at this address is one the plan gives it to, so it just keeps its
                // address. If another converter is given the same address, the check for double
                // use above has named that.
                if (movingThere) continue;
                // A converter that the plan moves away frees the address:
                // whoever moves into it waits for that move.
                const std::string& taken = address;
                // An address counts as freed only if its holder gets another fixed address. A
                // holder that is switched to DHCP does not count, because the address it will be
                // given is not known and could be the same one.
                const auto holder = std::find_if(changes_.begin(), changes_.end(), [&](const PlannedChange& c) {
                    return c.mac == f.item.MacAddress && c.request.ip && *c.request.ip != taken &&
                           !c.request.dhcp.value_or(false);
                });
                if (holder != changes_.end()) {
                    const auto leaving = static_cast<std::size_t>(holder - changes_.begin());
                    for (const PlannedChange* mover : planned) {
                        after_[static_cast<std::size_t>(mover - changes_.data())].push_back(leaving);
                    }
                    continue;
                }
                conflicts_.push_back(address + ": " + f.item.MacAddress + " answers there already");
                // One holder that stays is enough to refuse the address, so further answers from
                // it are not listed.
                break;
            }
        }
        for (const PlannedChange& c : changes_) {
            if (c.requested.empty()) continue;  // nothing asked of it
            const auto it = byMac_.find(c.mac);
            if (it == byMac_.end()) {
                // Without an answer there is nothing to check the addresses against, so the two
                // checks below are left out for this change.
                conflicts_.push_back(Where(c) + "not found");
                continue;
            }
            CheckTheOneConverter(c, *it->second);
            CheckStaticAddressesOf(c, it->second->item);
        }
    }

    // Written only to the one converter that answers with its MAC, from one
    // address where nobody else answers.
    void CheckTheOneConverter(const PlannedChange& c, const FoundConverter& converter) {
        const discovery::TEthernetItem& item = converter.item;
        // Two kinds of mix-up are looked for: one MAC that answers from several addresses here,
        // and several MACs that answer from one address in the loop below. In either case a change
        // could reach the wrong device.
        if (!converter.alsoFrom.empty()) {
            std::string others;
            for (const std::string& a : converter.alsoFrom) others += " and " + a;
            conflicts_.push_back(Where(c) + "answered from " + item.IpAddress + others +
                                 ": two converters share this MAC, or one is forged");
        }
        for (const FoundConverter& f : found_.converters) {
            // Compares addresses in memory, not MACs. It works because `converter` is itself an
            // element of `found_.converters`, reached through `byMac_`.
            if (&f == &converter) continue;
            const bool sameAddress =
                f.item.IpAddress == item.IpAddress ||
                std::find(f.alsoFrom.begin(), f.alsoFrom.end(), item.IpAddress) != f.alsoFrom.end();
            if (sameAddress) {
                conflicts_.push_back(Where(c) + item.IpAddress + " answers with " + f.item.MacAddress +
                                     " as well: two converters share this address, or one is forged");
            }
        }
    }

    // The static addresses it will have, checked as the window checks them
    // (what the plan does not change stays as the converter said).
    void CheckStaticAddressesOf(const PlannedChange& c, const discovery::TEthernetItem& item) {
        // With DHCP the address, mask and gateway do not come from the plan, so there is nothing
        // to check.
        if (c.request.dhcp.value_or(false)) return;
        const auto ip = platform::Ipv4::ParseField(c.request.ip.value_or(item.IpAddress));
        const auto mask = platform::Ipv4::ParseField(c.request.netmask.value_or(item.Netmask));
        const auto gateway = platform::Ipv4::ParseField(c.request.gateway.value_or(item.Gateway));
        if (!ip || !mask || !gateway) return;  // a malformed value of the plan is named above
        // This computer's addresses are passed only when the plan gives the converter a new
        // address. A change of just the mask or gateway is checked without them.
        const char* key =
            config::CheckStaticAddresses({ip, mask, gateway}, c.request.ip ? local_ : std::vector<platform::Ipv4>{});
        // Null means the three values fit together; otherwise the key names the value at fault,
        // and each key other than GATEWAY and NETMASK is reported as a problem of the address.
        if (key == nullptr) return;
        const std::string network = ip->Text() + "/" + mask->Text();
        if (std::string_view(key) == "GATEWAY") {
            conflicts_.push_back(Where(c) + "gateway " + gateway->Text() + " lies outside " + network +
                                 " or is no host of it");
        } else if (std::string_view(key) == "NETMASK") {
            conflicts_.push_back(Where(c) + "netmask " + mask->Text() + " is no network mask");
        } else {
            conflicts_.push_back(Where(c) + "ip " + ip->Text() + " is no address a converter may hold in " + network +
                                 " with gateway " + gateway->Text());
        }
    }

    // The changes in waves: a converter that moves into an address another
    // one of the plan leaves is changed after that one. A cycle of such
    // moves (two converters trading addresses) cannot be ordered: refused.
    void OrderMoves() {
        // The wave of a change is 0 when it waits for nobody, otherwise one more than the highest
        // wave it waits for. If C waits for B and B for A, then A gets 0, B 1 and C 2. The waves
        // are found by walking `after_` depth first.
        const std::size_t n = changes_.size();
        std::vector<int> wave(n, -1);
        std::vector<char> visiting(n, 0);
        std::vector<std::size_t> path;
        std::function<int(std::size_t)> waveOf = [&](std::size_t i) -> int {
            // Already worked out; -1 stands for not yet known. Each change is thus walked once,
            // even when several others wait for it.
            if (wave[i] >= 0) return wave[i];
            if (visiting[i]) {  // back on the path: a cycle from i
                std::string macs;
                // `path` holds the changes from the start of the walk to here, and only the part
                // from `i` on belongs to the cycle. For two converters that trade addresses the
                // message reads "A -> B -> A".
                for (auto at = std::find(path.begin(), path.end(), i); at != path.end(); ++at) {
                    macs += changes_[*at].mac + " -> ";
                }
                conflicts_.push_back("the address moves of " + macs + changes_[i].mac +
                                     " form a cycle: give one of them a free address first");
                // Any number would do, as long as the recursion ends. The waves are not used in
                // this case, because the conflict just added makes Run refuse the plan.
                return 0;
            }
            visiting[i] = 1;
            path.push_back(i);
            int mine = 0;
            for (const std::size_t before : after_[i]) mine = std::max(mine, waveOf(before) + 1);
            path.pop_back();
            visiting[i] = 0;
            return wave[i] = mine;
        };
        waves_.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const auto w = static_cast<std::size_t>(waveOf(i));
            // Waves are added as higher numbers come up. Within a wave the changes keep the order
            // of the plan.
            if (waves_.size() <= w) waves_.resize(w + 1);
            waves_[w].push_back(i);
        }
    }

    Record ReportHead() const {
        return {{"corvane_report", 1},
                {"source", path_},
                {"started", options_.site.takenUtc},
                {"jobs", options_.site.jobs},
                {"dry_run", options_.dryRun}};
    }

    // A refusal leaves a report too, when one was asked for, with the conflicts under "refused"
    // and an empty list of converters. The same conflicts go to the error stream one per line.
    int Refuse() {
        for (const std::string& c : conflicts_) streams_.err << "conflict: " << c << '\n';
        streams_.err << "the plan is refused: nothing was written\n";
        Record report = ReportHead();
        report["refused"] = conflicts_;
        report["converters"] = Record::array();
        if (!options_.reportPath.empty()) WriteText(options_.reportPath, JsonFileText(report), streams_.err);
        return kExitUsage;
    }

    // Up to `jobs` converters at once; Ctrl+C starts no further one, a
    // second one stops waiting for those under way. Should they not end in
    // time, the report says where each stands and the program ends.
    void RunChanges() {
        const std::size_t n = changes_.size();
        // Sized before any job starts, because the jobs and Report reach into these lists by index
        // and a resize during the run would move the elements.
        results_.resize(n);
        progress_.resize(n);
        started_.assign(n, false);
        ProgressLine progress(streams_.err, streams_.errIsTerminal, n);
        for (const std::vector<std::size_t>& all : waves_) {
            if (interrupted_.load()) break;
            // A move that waited for another whose converter did not leave
            // the address in time is not made.
            std::vector<std::size_t> wave;
            for (const std::size_t i : all) {
                // A converter has left its address only when its change has a result and that
                // result is no failure. A change with an empty list passes at once.
                const bool freed = std::all_of(after_[i].begin(), after_[i].end(),
                                               [&](std::size_t j) { return results_[j] && !results_[j]->failure; });
                if (freed) {
                    wave.push_back(i);
                    continue;
                }
                ConverterResult blocked;
                // The blocked change is stored as a failure of its own, so that changes in later
                // waves that wait for it are blocked as well, and the report gives the reason for
                // each of them.
                blocked.target = changes_[i].mac;
                blocked.failure = Failure{kExitFailed, "address_not_freed",
                                          "not started: the converter at its new address did not move away"};
                blocked.record = {{"mac", changes_[i].mac}, {"result", "failed"}};
                std::lock_guard lock(mutex_);
                results_[i] = std::move(blocked);
            }
            RunJobs(
                context_.shared, wave.size(), options_.site.jobs, interrupted_,
                [&](std::size_t w, Job& job) {
                    // `w` counts within the changes of this wave that may run; `i` is the index in
                    // `changes_`, which the shared lists use.
                    const std::size_t i = wave[w];
                    const PlannedChange& c = changes_[i];
                    {
                        std::lock_guard lock(mutex_);
                        started_[i] = true;
                    }
                    if (c.requested.empty()) return;  // a row that asks for nothing: nothing to do
                    // A copy, because the progress callback is bound to this one change while `c`
                    // is shared and constant.
                    SetRequest request = c.request;
                    // Keeps the latest state of the change. If the run is given up before
                    // SetSettingsOn returns, this is what Entry reports, so a value already
                    // written is not lost from the report.
                    request.reportProgress = [this, i](const Record& now) {
                        std::lock_guard lock(mutex_);
                        progress_[i] = now;
                    };
                    // The lookup succeeds for each change that asks for something: FindConflicts
                    // names a missing converter as a conflict, and a plan with conflicts does not
                    // get here.
                    ConverterResult result = SetSettingsOn(job.context(), *byMac_.at(c.mac), request, c.mac);
                    const bool failed = result.failure.has_value();
                    {
                        std::lock_guard lock(mutex_);
                        results_[i] = std::move(result);
                    }
                    progress.Done(failed);
                },
                [&] { Report(); });
        }
        progress.End();
    }

    // One converter's entry in the report, from how its change ended, or
    // where it stood when the run ended without it.
    Record Entry(std::size_t i, std::size_t& failed) const {
        // Reads the lists that the jobs write, without locking; the caller must hold `mutex_`, as
        // Report does.
        const PlannedChange& c = changes_[i];
        const auto it = byMac_.find(c.mac);
        const std::string before = it == byMac_.end() ? std::string() : it->second->item.IpAddress;
        Record entry = {{"mac", c.mac}, {"line", c.line}, {"ip_before", before}};
        // Tested first, because such a row has no result even after a full run and would otherwise
        // be reported as interrupted.
        if (c.requested.empty()) {
            entry["state"] = "unchanged";
            entry["ip_after"] = before;
            entry["new"] = Record::object();
            entry["written"] = Record::array();
            return entry;
        }
        // The final result is preferred, then the last progress, then nothing. The pointer leads
        // into the shared lists, so it is valid only while the lock is held.
        const Record* record = results_[i] ? &results_[i]->record : progress_[i].is_null() ? nullptr : &progress_[i];
        if (record == nullptr) {
            // Never started, or started and stopped before anything was written.
            entry["state"] = started_[i] ? "interrupted" : "not_started";
            entry["ip_after"] = before;
            entry["new"] = c.requested;
            return entry;
        }
        const ConverterResult* r = results_[i] ? &*results_[i] : nullptr;
        const std::string result = record->value("result", "failed");
        // A change that ended after it was written keeps saying so.
        const bool unverified = result == "written" || result == "restarted_unverified";
        // A change with the record result "written" that then failed stays "written", not
        // "failed", so the reader knows that the converter may already have new values. The
        // failure itself is still in "error_code" and "error".
        const std::string state = unverified ? result : r != nullptr && r->failure ? "failed" : result;
        // Unverified changes count as failures for the exit code. Those interrupted or not started
        // do not; the exit code for an interruption covers them.
        failed += state == "failed" || unverified ? 1 : 0;
        entry["state"] = state;
        entry["ip_after"] = record->value("ip", before);
        entry["old"] = record->value("old", Record());
        entry["new"] = options_.dryRun ? record->value("new", Record::object()) : c.requested;
        entry["written"] = record->value("written", Record::array());
        entry["differs"] = record->value("differs", Record::array());
        entry["error_code"] = r != nullptr && r->failure ? r->failure->code : std::string();
        entry["error"] = r != nullptr && r->failure ? r->failure->message : std::string();
        return entry;
    }

    // Every converter's entry in the report (with an earlier report's, the
    // whole site's: its converters this run did not retry as they were),
    // and its rows on the output. Called once, when the changes ended or
    // were given up.
    int Report() {
        // Held to the end, because when the run is given up there can still be jobs under way that
        // store results or progress.
        std::lock_guard lock(mutex_);
        Record report = ReportHead();
        std::vector<Record> rows;
        report["interrupted"] = interrupted_.load();
        std::vector<Record> entries;
        std::size_t failed = 0;
        for (std::size_t i = 0; i < changes_.size(); ++i) {
            Record entry = Entry(i, failed);
            const std::string ip = TextAt(entry, "ip_before");
            const std::string state = TextAt(entry, "state");
            if (options_.dryRun) {
                // The conditional gives a copy in both cases, and the reference keeps it alive for
                // the rest of the block.
                const Record& old = entry.contains("old") ? entry["old"] : Record();
                for (const auto& [key, value] : entry["new"].items()) {
                    // A dry run prints one row per setting, a real run below one row per
                    // converter. A password is not printed: its old value is left blank and its
                    // new one shown as "(new)".
                    rows.push_back({{"mac", changes_[i].mac},
                                    {"ip", ip},
                                    {"setting", key},
                                    {"old", key == "password" ? std::string() : PlanCell(old, key)},
                                    {"new", key == "password" ? std::string("(new)") : PlanCell(entry["new"], key)}});
                }
                // A failure may leave no setting to list, so it gets a row of its own with the
                // message in the "new" column.
                if (state == "failed") {
                    rows.push_back({{"mac", changes_[i].mac},
                                    {"ip", ip},
                                    {"setting", ""},
                                    {"old", ""},
                                    {"new", "failed: " + TextAt(entry, "error")}});
                }
            } else {
                rows.push_back({{"mac", changes_[i].mac},
                                {"ip", entry.value("ip_after", ip)},
                                {"state", state},
                                {"written", entry.value("written", Record(""))},
                                {"differs", entry.value("differs", Record(""))},
                                {"error_code", entry.value("error_code", Record(""))},
                                {"error", entry.value("error", Record(""))}});
            }
            if (state == "failed") streams_.err << changes_[i].mac << ": " << TextAt(entry, "error") << '\n';
            entries.push_back(std::move(entry));
        }
        report["converters"] = Record::array();
        if (earlier_.is_object()) {
            // The earlier report's converters in its order, the retried ones
            // as this run left them.
            for (const Record& was : earlier_["converters"]) {
                const auto now = std::find_if(entries.begin(), entries.end(),
                                              [&](const Record& e) { return TextAt(e, "mac") == TextAt(was, "mac"); });
                // If the earlier report held A, B and C and only B was retried, the new one holds
                // A and C as they were and B as it ended now. A report written this way can in
                // turn be given to --only-failed.
                report["converters"].push_back(now == entries.end() ? was : *now);
                if (now != entries.end()) *now = nullptr;  // placed
            }
        }
        for (Record& entry : entries) {
            // Without an earlier report this loop adds all the entries, in the order of the plan.
            if (!entry.is_null()) report["converters"].push_back(std::move(entry));
        }
        report["finished"] = UtcNowText();
        if (options_.dryRun) {
            WriteRecords(streams_.out, format_, rows, {"mac", "ip", "setting", "old", "new"});
        } else {
            WriteRecords(streams_.out, format_, rows,
                         {"mac", "ip", "state", "written", "differs", "error_code", "error"});
        }
        streams_.out.flush();
        // The rows are already on the output by now, so a report file that cannot be written does
        // not cost the user the result. It does decide the exit code, ahead of an interruption.
        if (!options_.reportPath.empty() && !WriteText(options_.reportPath, JsonFileText(report), streams_.err)) {
            return kExitFailed;
        }
        if (interrupted_.load()) return kExitInterrupted;
        return failed > 0 ? kExitFailed : kExitOk;
    }

    Context& context_;
    Streams streams_;
    // This and the path are references to what the caller of RunApply owns, so the object must not
    // outlive that call.
    const ApplyOptions& options_;
    const std::string& path_;
    Format format_;
    const std::atomic<bool>& interrupted_;
    // Settled once Select has returned. Later phases refer to its elements by index and by pointer
    // and change only fields inside them.
    std::vector<PlannedChange> changes_;
    std::vector<std::string> conflicts_;
    DiscoverResult found_;
    std::vector<FoundConverter> answering_;
    std::map<std::string, std::vector<const PlannedChange*>> byAddress_;
    std::map<std::string, const FoundConverter*> byMac_;
    std::vector<platform::Ipv4> local_;
    Record earlier_;                               // the report that --only-failed retries
    std::vector<std::vector<std::size_t>> after_;  // each change's moves to wait for
    std::vector<std::vector<std::size_t>> waves_;  // the changes in the order they can run
    // The jobs' ends and progress, read by the report.
    mutable std::mutex mutex_;
    // These three lists run parallel to `changes_` and are guarded by `mutex_`.
    std::vector<std::optional<ConverterResult>> results_;
    std::vector<Record> progress_;
    // A vector<bool> packs its elements into shared words, so even jobs that set different
    // elements need the lock.
    std::vector<bool> started_;
};

}  // namespace

int RunApply(Context& context, Streams streams, const ApplyOptions& options, const std::string& path, Format format,
             const std::atomic<bool>& interrupted) {
    // The object lives just for this one call; its phases build on members filled by earlier ones,
    // so it is not meant to be run twice.
    return PlanApply(context, streams, options, path, format, interrupted).Run();
}

int RunDiscover(Context& context, Streams streams, const DiscoverOptions& options, Format format) {
    const DiscoverResult result = Discover(context, options);
    SayWhatWasNotAsked(streams.err, result);
    std::vector<Record> records;
    for (const FoundConverter& found : result.converters) records.push_back(DiscoveredRecord(found));
    if (format == Format::kTable) {
        // The grid as the main window shows it, in the run's language.
        std::vector<Record> rows;
        std::vector<std::string> columns;
        const auto headers = DiscoveredTableHeaders(context.shared.mainTexts);
        // The columns are keyed by their position, "0", "1" and so on, because the headers are
        // translated texts. Cells and headers are matched through these keys, so both lists must
        // have the same order.
        for (std::size_t c = 0; c < headers.size(); ++c) columns.push_back(std::to_string(c));
        int number = 0;
        for (const FoundConverter& found : result.converters) {
            Record row = Record::object();
            // The rows are numbered from 1, in the order of the search result.
            const auto cells = DiscoveredTableRow(found, ++number, context.shared.mainTexts);
            for (std::size_t c = 0; c < cells.size(); ++c) row[columns[c]] = cells[c];
            rows.push_back(std::move(row));
        }
        WriteRecords(streams.out, format, rows, columns, headers);
    } else {
        WriteRecords(streams.out, format, records, DiscoveredColumns());
    }
    WarnAboutSharedMacs(streams.err, result.converters);
    // The output has been written by now in each case, also when the search was cut short. An
    // interruption comes first, as the counts below mean little for a search that did not finish.
    if (result.interrupted) return kExitInterrupted;
    if (result.converters.empty()) {
        streams.err << "no converter answered\n";
        return kExitNotFound;
    }
    // An `expect` of 0 sets no expectation. With 5 expected and 3 found, the three are listed and
    // the command still returns kExitNotFound; more than expected is no error.
    if (options.expect > 0 && static_cast<int>(result.converters.size()) < options.expect) {
        streams.err << result.converters.size() << " of the " << options.expect
                    << " converters expected answered\n";
        return kExitNotFound;
    }
    return kExitOk;
}

}  // namespace corvane::ops
