// corvane-cli: every converter operation from the command line, for scripts.
// The options are parsed here; the verbs are the operations of src/ops.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "main/cli/verb_kit.h"
#include "main/version.h"

namespace corvane::cli {
namespace {

// Shown at the foot of the program's help and of each verb's. The numbers are written out by hand,
// so a change to an ops exit code has to be repeated here.
constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0    every target succeeded\n"
    "  1    a target failed (time-out, refused write, verification mismatch, communication error)\n"
    "  2    usage error, or a value that fails validation (nothing was sent)\n"
    "  3    no converter found, or a target did not answer\n"
    "  4    a converter refused the password\n"
    "  130  interrupted by Ctrl+C (what was found or done so far is still printed)\n";

// The pattern of the functions below: add the verb, bind its options to `o` or to a shared struct,
// and return a lambda that reads them. The lambda runs only after main has parsed the command
// line, so a value read outside it would still be the default.
Verb DiscoverVerb(CLI::App& app, Options& o) {
    // 0 means that --expect was not given; the range below starts at 1.
    auto expect = std::make_shared<int>(0);
    CLI::App* verb = app.add_subcommand("discover", "List the converters that answer a search");
    AddFormat(*verb, o);
    AddLanguage(*verb, o);
    AddSearch(*verb, o, true);
    verb->add_option("--expect", *expect,
                     "stop as soon as this many converters are listed (exit 3 when fewer answer in time)")
        ->check(CLI::Range(1, 1000000));
    return {verb, [&o, expect] {
                // The list of preparing steps is empty: a search names no targets and needs no
                // password.
                return OnNetwork(o, {}, [&](Network& network) {
                    ops::DiscoverOptions search = network.Search();
                    search.expect = *expect;
                    return ops::RunDiscover(network.Context(), Console(), search, OutputFormat(o));
                });
            }};
}

// Reads many converters in one run, so it takes any number of targets and --jobs. The steps given
// to OnNetwork provide the targets, the passwords and the libraries that RunGet works with.
Verb GetVerb(CLI::App& app, Options& o) {
    CLI::App* verb = app.add_subcommand("get", "Read every setting of converters");
    verb->add_option("TARGET", o.targets, kTargetHelp)->required();
    AddFormat(*verb, o);
    AddLanguage(*verb, o);
    AddSearch(*verb, o, false);
    AddPassword(*verb, o);
    AddJobs(*verb, o);
    return {verb, [&o] {
                return OnNetwork(o, {&Network::ReadTargets, &Network::ReadPasswords, &Network::PrepareConfiguration},
                                 [&](Network& network) {
                                     // The interrupt flag is handed over by reference, so a Ctrl+C
                                     // during the run is seen by the operation, which can still
                                     // print what it has.
                                     return ops::RunGet(network.Context(), Console(), network.Targets(), o.jobs,
                                                        OutputFormat(o), gInterrupted);
                                 });
            }};
}

// Changes one converter. Parsing puts most values straight into the request; readRequest completes
// it with those that need converting or reading from a file, and has it checked; only then are the
// libraries prepared and RunSet called.
Verb SetVerb(CLI::App& app, Options& o) {
    struct SetOptions {
        ops::SetRequest request;
        // Kept as text because there are three cases: on, off, and empty for not given, which must
        // leave the converter's DHCP setting alone.
        std::string dhcp;
        std::string newPasswordFile;
        bool noRestart = false;
    };
    auto s = std::make_shared<SetOptions>();
    CLI::App* verb = app.add_subcommand(
        "set",
        "Change settings of a converter: validated as the configuration window validates them, written "
        "where they differ, then the converter restarts and they are read back and compared");
    // One target only: a static address or a name belongs to a single converter, and RunSet gets
    // Targets().front().
    verb->add_option("TARGET", o.targets, kTargetHelp)->required()->expected(1);
    AddFormat(*verb, o);
    AddLanguage(*verb, o);
    AddSearch(*verb, o, false);
    verb->add_option("--name", s->request.name, "the converter's name");
    verb->add_option("--dhcp", s->dhcp, "on: the address comes from DHCP; off: the static address")
        ->check(CLI::IsMember({"on", "off"}));
    verb->add_option("--ip", s->request.ip, "the static IP address");
    verb->add_option("--netmask", s->request.netmask, "the network mask");
    verb->add_option("--gateway", s->request.gateway, "the gateway");
    verb->add_option("--command-port", s->request.commandPort, "the TCP port of the configuration commands");
    verb->add_option("--operation-port", s->request.operationPort, "the TCP port of the serial data");
    verb->add_option("--filter", s->request.filter, "START-END: only these addresses may connect; off: any");
    verb->add_option("--baud", s->request.baudRate, "the serial baud rate (second generation)");
    verb->add_option("--packet-timeout", s->request.packetTimeout, "the packet time-out (second generation)");
    AddPassword(*verb, o);
    auto* newPassword =
        verb->add_option("--new-password-file", s->newPasswordFile, "set this file's first line as the new password");
    auto* noPassword =
        verb->add_flag("--no-password", s->request.noPassword, "remove the password protection (second generation)");
    // A new password and no password contradict each other, so the parser refuses both together.
    newPassword->excludes(noPassword);
    verb->add_flag("--no-restart", s->noRestart, "write, read back what the converter stored, do not restart");
    AddWait(*verb, o);
    // Everything about the request is checked before the libraries are written.
    auto readRequest = [s](Network& network) {
        // The file is read only when it was named; otherwise request.newPassword stays unset. A
        // file that cannot be used ends the verb as a usage error, before anything is sent.
        if (!s->newPasswordFile.empty()) {
            std::string error;
            s->request.newPassword = ops::ReadPasswordFile(s->newPasswordFile, error);
            if (!s->request.newPassword) {
                std::cerr << error << '\n';
                return ops::kExitUsage;
            }
        }
        // Assigned only when --dhcp was given; the comparison is enough because the parser lets
        // through nothing but on and off.
        if (!s->dhcp.empty()) s->request.dhcp = s->dhcp == "on";
        // The option is negative and the request positive: without --no-restart the converter
        // restarts.
        s->request.restart = !s->noRestart;
        s->request.answerWaitMs = network.WaitMs();
        // Comes last, when the request is complete, so that the check sees the password, DHCP and
        // restart values as well. A failure brings its own exit code.
        if (const auto failure = ops::CheckRequest(s->request, network.ConfigTexts())) {
            std::cerr << failure->message << '\n';
            return failure->exitCode;
        }
        return ops::kExitOk;
    };
    return {verb, [&o, s, readRequest] {
                // PrepareConfiguration is missing from this list on purpose, unlike in GetVerb: it
                // is called below, after readRequest, so that a bad value is refused before the
                // libraries are written.
                return OnNetwork(o, {&Network::ReadTargets, &Network::ReadPasswords}, [&](Network& network) {
                    if (const int code = readRequest(network)) return code;
                    if (const int code = network.PrepareConfiguration()) return code;
                    return ops::RunSet(network.Context(), Console(), network.Targets().front(), s->request,
                                       OutputFormat(o), gInterrupted);
                });
            }};
}

// Takes any number of targets, like get, and --wait in addition, because it waits for each
// converter to come back after its restart.
Verb RestartVerb(CLI::App& app, Options& o) {
    CLI::App* verb = app.add_subcommand("restart", "Restart converters and wait until they answer again");
    verb->add_option("TARGET", o.targets, kTargetHelp)->required();
    AddFormat(*verb, o);
    AddLanguage(*verb, o);
    AddSearch(*verb, o, false);
    AddPassword(*verb, o);
    AddWait(*verb, o);
    AddJobs(*verb, o);
    return {verb, [&o] {
                return OnNetwork(o, {&Network::ReadTargets, &Network::ReadPasswords, &Network::PrepareConfiguration},
                                 [&](Network& network) {
                                     return ops::RunRestart(network.Context(), Console(), network.Targets(),
                                                            network.WaitMs(), o.jobs, OutputFormat(o), gInterrupted);
                                 });
            }};
}

// Takes no targets: it saves whatever the search finds, so the search options decide what is in
// the backup. ReadTargets is therefore not among the steps.
Verb BackupVerb(CLI::App& app, Options& o) {
    auto expect = std::make_shared<int>(0);
    CLI::App* verb = app.add_subcommand(
        "backup", "Save every converter found (all settings, model, firmware, the time; never a password) as JSON");
    verb->add_option("-o,--output", o.output, "the backup file to write (- for standard output)")->required();
    AddLanguage(*verb, o);
    AddSearch(*verb, o, true);
    verb->add_option("--expect", *expect, "stop searching as soon as this many converters are listed")
        ->check(CLI::Range(1, 1000000));
    AddPassword(*verb, o);
    AddJobs(*verb, o);
    return {verb, [&o, expect] {
                return OnNetwork(o, {&Network::ReadPasswords, &Network::PrepareConfiguration}, [&](Network& network) {
                    // --expect is this verb's own option and unknown to Site(), so it is put into
                    // the search options here, with 0 when it was not given.
                    ops::SiteOptions site = network.Site();
                    site.search.expect = *expect;
                    return ops::RunBackup(network.Context(), Console(), site, o.output, gInterrupted);
                });
            }};
}

// Searches the site again and compares it with the backup file. Exit code 1 means a difference
// here, not only a failure, which a script has to allow for.
Verb DiffVerb(CLI::App& app, Options& o) {
    CLI::App* verb = app.add_subcommand(
        "diff",
        "What changed since a backup: converter by converter, setting by setting; converters missing or new "
        "(exit 0: nothing changed, 1: something did)");
    verb->add_option("SITE", o.file, "the backup file")->required();
    AddFormat(*verb, o);
    AddLanguage(*verb, o);
    AddSearch(*verb, o, true);
    AddPassword(*verb, o);
    AddJobs(*verb, o);
    return {verb, [&o] {
                return OnNetwork(o, {&Network::ReadPasswords, &Network::PrepareConfiguration}, [&](Network& network) {
                    return ops::RunDiff(network.Context(), Console(), network.Site(), o.file, OutputFormat(o),
                                        gInterrupted);
                });
            }};
}

// Offline: no network, no libraries.
Verb PlanVerb(CLI::App& app, Options& o) {
    struct PlanOptions {
        ops::PlanOptions plan;
        std::string numberFrom;
        // The initial value is the default order: without --by the parser leaves it untouched.
        std::string order = "mac";
    };
    auto p = std::make_shared<PlanOptions>();
    CLI::App* verb = app.add_subcommand(
        "plan",
        "Write a plan to edit in a spreadsheet (CSV): one row per converter, its values and a new_ column each");
    verb->add_option("SITE", o.file, "the backup file")->required();
    verb->add_option("-o,--output", o.output, "the plan to write (- for standard output)")->required();
    verb->add_option("--number-from", p->numberFrom, "fill new_ip with this address and the ones after it, in order");
    verb->add_option("--by", p->order, "the order of the rows and of the numbering: mac (default) or name")
        ->check(CLI::IsMember({"mac", "name"}));
    // Runs without OnNetwork, as the backup file holds everything that a plan needs.
    return {verb, [&o, p] {
                // The parser allows only mac and name, so anything but name means mac.
                p->plan.byName = p->order == "name";
                if (!p->numberFrom.empty()) {
                    // Parse returns no value for text that is not an address, which is reported
                    // here before the plan is written. Without --number-from the field stays unset
                    // and no addresses are numbered.
                    p->plan.numberFrom = platform::Ipv4::Parse(p->numberFrom);
                    if (!p->plan.numberFrom) {
                        std::cerr << "--number-from " << p->numberFrom << ": not an IPv4 address\n";
                        return ops::kExitUsage;
                    }
                }
                return ops::RunPlan(Console(), o.file, p->plan, o.output);
            }};
}

// Writes to many converters from one file. The parser collects --mac and --only as plain text;
// readRenames turns them into MAC addresses in the ApplyOptions and stops at the first bad one,
// before the libraries are prepared and before RunApply starts.
Verb ApplyVerb(CLI::App& app, Options& o) {
    struct ApplyOptions {
        ops::ApplyOptions apply;
        std::vector<std::string> renames;
        std::vector<std::string> only;
    };
    auto a = std::make_shared<ApplyOptions>();
    CLI::App* verb =
        app.add_subcommand("apply",
                           "Apply a plan (CSV) or restore a backup (JSON) on many converters at once, each verified by "
                           "reading it back; the whole plan is checked first and refused on any conflict");
    verb->add_option("FILE", o.file, "the plan (CSV) or the backup (JSON)")->required();
    verb->add_flag("--dry-run", a->apply.dryRun, "show every setting that would change, old and new; write nothing");
    verb->add_option("--report", a->apply.reportPath, "write a report of every converter (JSON)");
    verb->add_option("--only-failed", a->apply.onlyFailedReport,
                     "only the converters that failed or were not reached in this earlier report");
    verb->add_option(
        "--mac", a->renames,
        "OLD=NEW: restore the backup of OLD onto the replacement NEW (only the replacements are restored)");
    // The delimiter splits one argument into several entries, so "--only A,B" fills the vector
    // with A and B.
    verb->add_option("--only", a->only, "MAC,...: only these converters of the plan or backup")->delimiter(',');
    AddFormat(*verb, o);
    AddLanguage(*verb, o);
    AddSearch(*verb, o, true);
    AddPassword(*verb, o);
    AddJobs(*verb, o);
    AddWait(*verb, o);
    auto readRenames = [a] {
        for (const std::string& rename : a->renames) {
            // "OLD=NEW" is cut at the first equals sign. Without one, find gives npos: substr then
            // takes the whole text for `from`, and `to` is left without a value, so the test below
            // refuses it.
            const std::size_t equals = rename.find('=');
            const auto from = ops::ParseTarget(rename.substr(0, equals));
            const auto to = equals == std::string::npos ? std::nullopt : ops::ParseTarget(rename.substr(equals + 1));
            if (!from || !to || from->kind != ops::Target::Kind::kMac || to->kind != ops::Target::Kind::kMac) {
                std::cerr << "--mac " << rename << ": give OLD=NEW, two MAC addresses\n";
                return ops::kExitUsage;
            }
            // Keyed by the old address, so an OLD that is given twice keeps the NEW given last.
            a->apply.renames[from->mac] = to->mac;
        }
        for (const std::string& text : a->only) {
            const auto mac = ops::ParseTarget(text);
            if (!mac || mac->kind != ops::Target::Kind::kMac) {
                std::cerr << "--only " << text << ": not a MAC address\n";
                return ops::kExitUsage;
            }
            // With no --only the list stays empty, which stands for no restriction.
            a->apply.only.push_back(mac->mac);
        }
        return ops::kExitOk;
    };
    return {verb, [&o, a, readRenames] {
                return OnNetwork(o, {&Network::ReadPasswords}, [&](Network& network) {
                    // The two checks are in this order for the same reason as in SetVerb: a
                    // mistyped address costs no work on the libraries.
                    if (const int code = readRenames()) return code;
                    if (const int code = network.PrepareConfiguration()) return code;
                    // The site and the wait come from the Network and can be filled in only here,
                    // after the passwords have been read.
                    a->apply.site = network.Site();
                    a->apply.answerWaitMs = network.WaitMs();
                    return ops::RunApply(network.Context(), Console(), a->apply, o.file, OutputFormat(o), gInterrupted);
                });
            }};
}

}  // namespace
}  // namespace corvane::cli

using namespace corvane;
using namespace corvane::cli;

// Goes through four stages: the first word is checked, every verb is registered, the command line
// is parsed, and the one verb that was parsed is run. The exit code is that verb's own result, or
// the usage code when it never gets that far.
int main(int argc, char** argv) {
    CLI::App app{
        "corvane-cli: find NXR-730 converters, read and change their settings, restart them, and "
        "commission whole sites."};
    app.footer(kExitCodes);
    app.require_subcommand(1);
    app.set_version_flag("--version", version::VersionText("corvane-cli"));

    // A first word that is no option names a verb: an unknown one is said so.
    static constexpr const char* kVerbs[] = {"discover", "get",   "set", "restart", "backup",   "diff",
                                             "plan",     "apply", "bus", "check",   "exporter", "log"};
    // Tested before the parser sees the line, to give a message that lists the verbs. A first word
    // with a dash, such as --help, and an empty command line are left to the parser. kVerbs has to
    // be kept in step with the registered verbs: one missing from it would be refused here
    // although it exists.
    if (argc > 1 && argv[1][0] != '-' && std::none_of(std::begin(kVerbs), std::end(kVerbs), [&](const char* v) {
            return std::strcmp(v, argv[1]) == 0;
        })) {
        std::cerr << "corvane-cli: unknown verb \"" << argv[1]
                  << "\"; the verbs are discover, get, set, restart, backup, diff, plan, apply, bus, check, exporter "
                     "and log (--help)\n";
        return ops::kExitUsage;
    }
    // Every verb's lambda holds a reference to this object, so it has to live until verb.run() has
    // returned.
    Options o;
    std::vector<Verb> verbs = {DiscoverVerb(app, o), GetVerb(app, o),  SetVerb(app, o),  RestartVerb(app, o),
                               BackupVerb(app, o),   DiffVerb(app, o), PlanVerb(app, o), ApplyVerb(app, o)};
    // A family returns several verbs, which join the same list; the loop that picks the verb then
    // needs no knowledge of families.
    for (Verb& verb : BusVerbs(app, o)) verbs.push_back(std::move(verb));
    for (Verb& verb : MonitoringVerbs(app, o)) verbs.push_back(std::move(verb));
    for (Verb& verb : LogVerbs(app, o)) verbs.push_back(std::move(verb));
    // With an empty filter, get_subcommands returns all registered verbs; without an argument it
    // would return only the parsed ones, and nothing has been parsed yet.
    for (CLI::App* verb : app.get_subcommands({})) {
        verb->footer(kExitCodes);
        for (CLI::App* sub : verb->get_subcommands({})) sub->footer(kExitCodes);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive here as well: the parser throws for them, exit prints their
        // text and returns 0. For errors it returns codes of its own, which are all turned into
        // the one usage code.
        const int code = app.exit(e);
        return code == 0 ? ops::kExitOk : ops::kExitUsage;
    }
    for (const Verb& verb : verbs) {
        // A CLI::App converts to true once it was parsed. For a family the list holds its verbs
        // and not the family itself, so "bus scan" matches scan and not bus.
        if (!*verb.command) continue;
        // "set", or a verb of a family: "bus find-speed".
        const CLI::App* family = verb.command->get_parent();
        // Set before the run, because the lambdas read `o`. A verb directly under the program gets
        // its bare name, as its parent is `app`; for find-speed the parent is bus, which gives
        // "bus find-speed".
        o.verb = (family != &app ? family->get_name() + " " : std::string()) + verb.command->get_name();
        return verb.run();
    }
    // Reached only when no verb in the list was parsed.
    return ops::kExitUsage;
}
