// The exporter's work without its HTTP server: the site searched (and read,
// with a backup) every interval on a thread of its own, the metrics of the
// last refresh kept ready for any scrape, and one converter searched and
// read on demand (the multi-target pattern's probe).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ops/commands.h"
#include "ops/monitor.h"
#include "ops/passwords.h"

namespace corvane::ops {

inline constexpr std::uint32_t kDefaultExporterIntervalMs = 60000;

struct ExporterOptions {
    SiteOptions site;  // the search (a broadcast or an address list) and the jobs
    // The site's backup: its converters are expected, and those that can
    // be read are compared with it. Without one, the converters expected
    // are those an earlier refresh of this run found, and nothing is read.
    std::optional<std::vector<Record>> backup;
    // The only source of passwords: the exporter runs unattended, so it
    // never prompts and does not read CORVANE_PASSWORD. A protected
    // converter whose password it does not hold is not read: up or down, no drift.
    std::optional<PasswordFile> passwords;
    bool availabilityOnly = false;  // read no converter: up, down, new, address changed
    std::uint32_t intervalMs = kDefaultExporterIntervalMs;
};

class Exporter {
public:
    // `shared` is copied for each refresh and probe (each with the
    // passwords of the file); its stopWaiting ends their waits. `log` takes a
    // line per refresh.
    Exporter(const SharedServices& shared, ExporterOptions options, std::ostream& log);

    // Refreshes at once, then every interval from the start of the one
    // before, until Stop.
    void Run();
    // Ends Run's wait between refreshes; a refresh under way ends once the
    // shared stopWaiting flag is set too.
    void Stop();

    // One refresh: the site searched, read with a backup, the metrics kept.
    SitePass Refresh();

    // The exposition of the last refresh (before the first one ends: no
    // converter, every count 0). Never waits on the network.
    std::string Metrics() const;

    struct Reply {
        int status = 200;  // 200, 400 for a target refused, 503 when stopping
        std::string body;
    };
    // One converter, named as the command line names targets (an address
    // refused as TargetAddressProblem refuses it, or a MAC), searched and read
    // now: its metrics alone.
    Reply Probe(std::string_view target);

private:
    // Where each converter was first and last seen in this run.
    struct Known {
        std::string firstIp;
        std::string ip;
        std::string name;
        std::string generation;
        double lastSeen = 0;
    };

    class CountingMessages;

    SitePass RefreshSite(Context& context, SharedServices& shared);
    SitePass RefreshSearch(Context& context);
    bool ShouldRead(const FoundConverter& found) const;
    void Remember(const ConverterStatus& status);
    std::string Families(const SitePass& pass, const FamilyOptions& options) const;

    const SharedServices& base_;
    const ExporterOptions options_;
    std::ostream& log_;
    std::atomic<std::uint64_t> errorsTotal_{0};

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::string metrics_;
    std::map<std::string, Known> known_;  // by MAC
};

}  // namespace corvane::ops
