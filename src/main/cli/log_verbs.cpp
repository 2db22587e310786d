// corvane-cli log: the log of every change Corvane made.
#include "main/cli/verb_kit.h"
#include "ops/change_history.h"

namespace corvane::cli {

std::vector<Verb> LogVerbs(CLI::App& app, Options& o) {
    struct LogOptions {
        std::string mac;
        std::string since;
    };
    // Shared with the returned lambda, which runs after this function has returned and its locals
    // are gone.
    auto l = std::make_shared<LogOptions>();
    CLI::App* verb = app.add_subcommand(
        "log",
        "List the changes Corvane made (every write and restart, from the windows and the command line), oldest "
        "first; offline");
    verb->add_option("--mac", l->mac, "only the changes of this converter (00:1A:2B:3C:4D:5E)");
    verb->add_option("--since", l->since,
                     "only the changes since this time, in UTC (2026-12-01, 2026-12-01T10:00:00Z), or this long "
                     "ago (30m, 12h, 7d)");
    AddFormat(*verb, o);
    return {{verb, [&o, l] {
                 ops::ChangeFilter filter;
                 if (!l->mac.empty()) {
                     const auto target = ops::ParseTarget(l->mac);
                     // ParseTarget can return other kinds of target as well; only a MAC address
                     // can be used to filter here. Without --mac, filter.mac stays unset.
                     if (!target || target->kind != ops::Target::Kind::kMac) {
                         std::cerr << "--mac " << l->mac << ": not a MAC address\n";
                         return ops::kExitUsage;
                     }
                     filter.mac = target->mac;
                 }
                 if (!l->since.empty()) {
                     // The current time is passed in because an age is counted back from it: 12h
                     // means 43200 seconds before now.
                     filter.since = ops::ParseSince(l->since, ops::UtcNowSeconds());
                     if (!filter.since) {
                         std::cerr << "--since " << l->since
                                   << ": give a time (2026-12-01, 2026-12-01T10:00:00Z) or an age (30m, 12h, 7d)\n";
                         return ops::kExitUsage;
                     }
                 }
                 const config::ChangeLog log;
                 // Tested before the paths are used; the verb then succeeds and prints nothing.
                 if (log.Path().empty()) return ops::kExitOk;  // no data folder: no log
                 // The previous file comes before the current one, which keeps the changes oldest
                 // first across both.
                 return ops::RunLog(Console(), {log.PreviousPath(), log.Path()}, filter, OutputFormat(o));
             }}};
}

}  // namespace corvane::cli
