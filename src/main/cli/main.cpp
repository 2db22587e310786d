// corvane-cli: every converter operation from the command line, for scripts.
// The options are parsed here; the verbs are the operations of src/ops.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "app/library_files.h"
#include "config/config_session.h"
#include "lang/language.h"
#include "lang/tables/tables.h"
#include "main/cli/console_stand_ins.h"
#include "main/version.h"
#include "ops/answer_waiter.h"
#include "ops/commands.h"
#include "ops/exit_codes.h"
#include "ops/passwords.h"
#include "platform/net/ipv4.h"
#include "platform/net/sockets.h"
#include "platform/registry/special_folders.h"
#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "platform/system/dynamic_library.h"

namespace {

using namespace corvane;

// The first Ctrl+C starts no further converter and lets those under way
// finish; the second stops waiting for them (what was done is reported);
// a third ends the program at once.
std::atomic<bool> gInterrupted{false};
std::atomic<bool> gStopWaiting{false};

extern "C" void OnInterrupt(int) {
    if (!gInterrupted.exchange(true)) {
        platform::WriteToStandardErrorNow(
            "\ninterrupted: no further converter is started; those under way are finished "
            "(Ctrl+C again stops waiting for them)\n");
        std::signal(SIGINT, OnInterrupt);  // where a handler lasts for one signal only
        return;
    }
    gStopWaiting.store(true);
    platform::WriteToStandardErrorNow("\nnot waiting any more: what was done so far is reported\n");
    std::signal(SIGINT, SIG_DFL);
}

constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0    every target succeeded\n"
    "  1    a target failed (time-out, refused write, verification mismatch, communication error)\n"
    "  2    usage error, or a value that fails validation (nothing was sent)\n"
    "  3    no converter found, or a target did not answer\n"
    "  4    a converter refused the password\n"
    "  130  interrupted by Ctrl+C (what was found or done so far is still printed)\n";

constexpr const char* kTargetHelp = "an IPv4 address, or a MAC address (00:1A:2B:3C:4D:5E)";
constexpr const char* kPasswordHelp =
    "the password of protected converters: the file's first line, or a line 'MAC password' per converter "
    "(else CORVANE_PASSWORD, else a prompt on a terminal); other users must not be able to read it";

// What the verbs share on the command line.
struct Options {
    std::string format;
    bool tsv = false;  // --tsv
    int language = lang::kEnglish;
    std::string from;
    std::string ipList;
    bool ipGiven = false;  // --ip, even empty
    double timeoutSeconds = 10;
    int rate = ops::kDefaultRate;
    int jobs = ops::kDefaultJobs;
    double waitSeconds = ops::kDefaultAnswerWaitMs / 1000.0;
    std::string passwordFile;
    std::vector<std::string> targets;
    std::string file;
    std::string output;
};

void AddLanguage(CLI::App& verb, Options& o) {
    verb.add_option("--lang", o.language, "1 Portuguese, 2 English (default), 3 Spanish, 4 French: messages and the table")
        ->check(CLI::Range(1, 4));
}

void AddFormat(CLI::App& verb, Options& o) {
    verb.add_option("--format", o.format, "table (default on a terminal), tsv (default otherwise), csv, json or ndjson")
        ->check(CLI::IsMember({"table", "tsv", "csv", "json", "ndjson"}));
    verb.add_flag("--tsv", o.tsv, "the same as --format tsv");
}

void AddSearch(CLI::App& verb, Options& o, bool withList) {
    verb.add_option("--from", o.from, "search from this local address only (the network adapter)");
    if (!withList) return;
    verb.add_option("--ip", o.ipList,
                    "ask these addresses instead of broadcasting: addresses, ranges (10.1.2.10-90) and blocks "
                    "(10.88.0.0/24), comma-separated")
        ->each([&o](const std::string&) { o.ipGiven = true; });
    verb.add_option("--timeout", o.timeoutSeconds, "seconds the search lasts (default 10)")->check(CLI::Range(0.1, 3600.0));
    verb.add_option("--rate", o.rate, "most requests a second to an --ip list (default 500)")->check(CLI::Range(1, 100000));
}

void AddJobs(CLI::App& verb, Options& o) {
    verb.add_option("--jobs", o.jobs, "converters worked on at once (default 64)")->check(CLI::Range(1, 1024));
}

void AddPassword(CLI::App& verb, Options& o) { verb.add_option("--password-file", o.passwordFile, kPasswordHelp); }

void AddWait(CLI::App& verb, Options& o) {
    verb.add_option("--wait", o.waitSeconds, "seconds a restarted converter has to answer again (default 30)")
        ->check(CLI::Range(1.0, 3600.0));
}

// What a verb that reaches the network works with, made once its options
// are read: the sockets and the adapter, the address list, the texts, the
// console's stand-ins for the windows; the transport libraries, the
// passwords and the shared waiter only for the verbs that configure.
class Network {
public:
    explicit Network(const Options& o)
        : o_(o),
          sockets_(platform::CreateSystemSocketApi()),
          mainTexts_(lang::MainWindowTexts(), o.language),
          configTexts_(lang::ConfigWindowTexts(), o.language),
          clock_(platform::CreateSystemClock()),
          events_(*sockets_),
          messages_(std::cerr),
          progress_(std::cerr, gInterrupted, platform::IsTerminal(platform::StdStream::kErr)) {}

    // The adapter and the address list checked; 0, or the exit code.
    int Open() {
        if (!o_.from.empty()) {
            const auto parsed = platform::Ipv4::Parse(o_.from);
            const auto local = sockets_->LocalIpv4Addresses();
            bool isLocal = false;
            if (parsed && local) {
                for (const std::uint32_t a : *local) isLocal = isLocal || a == parsed->Value();
            }
            if (!isLocal) {
                std::cerr << "--from " << o_.from << ": not an address of this computer";
                if (local && !local->empty()) {
                    std::cerr << " (its addresses:";
                    for (const std::uint32_t a : *local) std::cerr << ' ' << platform::FormatIpv4(a);
                    std::cerr << ')';
                }
                std::cerr << '\n';
                return ops::kExitUsage;
            }
            fromAddress_ = parsed->Value();
        }
        if (o_.ipGiven && o_.ipList.empty()) {
            std::cerr << "--ip: an empty list (leave --ip out to broadcast)\n";
            return ops::kExitUsage;
        }
        if (!o_.ipList.empty()) {
            std::string error;
            const auto addresses = platform::ParseAddressList(o_.ipList, error);
            if (!addresses) {
                std::cerr << "--ip: " << error << '\n';
                return ops::kExitUsage;
            }
            for (const platform::Ipv4 a : *addresses) search_.addresses.push_back(a.Value());
        }
        search_.timeoutMs = static_cast<std::uint32_t>(o_.timeoutSeconds * 1000);
        search_.ratePerSecond = o_.rate;
        std::signal(SIGINT, OnInterrupt);
        shared_ = std::make_unique<ops::SharedServices>(ops::SharedServices{
            *sockets_, *clock_, events_, mainTexts_, configTexts_, fromAddress_, {}, {}, {}, &std::cerr, nullptr});
        context_ = std::make_unique<ops::Context>(ops::Context{*shared_, events_, messages_, progress_});
        return 0;
    }

    // The targets named, each an address that names one converter, or a
    // MAC; 0, or the exit code.
    int ReadTargets() {
        const auto networks = sockets_->LocalIpv4Networks().value_or(std::vector<platform::Ipv4Network>{});
        for (const std::string& text : o_.targets) {
            const auto target = ops::ParseTarget(text);
            if (!target) {
                std::cerr << text << ": not an IPv4 address or a MAC address\n";
                return ops::kExitUsage;
            }
            // An address that reaches many converters, or none, names none of them.
            if (target->kind == ops::Target::Kind::kAddress) {
                if (const auto why = ops::TargetAddressProblem(target->address, networks)) {
                    std::cerr << text << ": " << *why << '\n';
                    return ops::kExitUsage;
                }
            }
            targets_.push_back(*target);
        }
        return 0;
    }

    // The password file; 0, or the exit code.
    int ReadPasswords() {
        if (o_.passwordFile.empty()) return 0;
        std::string error;
        passwordFile_ = ops::LoadPasswordFile(o_.passwordFile, error);
        if (passwordFile_) return 0;
        std::cerr << error << '\n';
        return ops::kExitUsage;
    }

    // The transport libraries written out and kept loaded, the passwords and
    // the waiter for restarted converters: what configuring takes. 0, or the
    // exit code.
    int PrepareConfiguration() {
        try {
            libraries_ = app::LibraryFiles::Extract(platform::CreateSystemFolders()->TempPath(),
                                                    app::LibraryFiles::DrawRunNumber());
        } catch (const std::exception& e) {
            std::cerr << "the transport libraries cannot be written: " << e.what() << '\n';
            return ops::kExitFailed;
        }
        // Both libraries stay loaded for the whole run: the jobs bind and
        // release their models all the time, and a library that one job's
        // release unloaded would be loaded again by the next job's open.
        keepV1_ = platform::LoadDynamicLibrary(libraries_->LibraryPathV1());
        keepV2_ = platform::LoadDynamicLibrary(libraries_->LibraryPathV2());
        passwords_ = std::make_unique<ops::PasswordSource>(passwordFile_);
        answers_ = std::make_unique<ops::AnswerWaiter>(*sockets_, fromAddress_);  // one for every job
        shared_->libraryPathV1 = libraries_->LibraryPathV1();
        shared_->libraryPathV2 = libraries_->LibraryPathV2();
        shared_->password = [this](const ops::FoundConverter& found) {
            return passwords_->Get(found.item.MacAddress, found.item.IpAddress,
                                   found.item.MacAddress + " (" + found.item.IpAddress + ")");
        };
        shared_->answers = answers_.get();
        shared_->stopWaiting = &gStopWaiting;
        // Jobs that a second Ctrl+C could not stop in time go with the
        // program, which leaves nothing behind: the library folder is
        // removed first (the files of a library still loaded stay until the
        // next start removes them).
        shared_->abandon = [this] {
            std::cout.flush();
            std::cerr.flush();
            libraries_.reset();
            std::_Exit(ops::kExitInterrupted);
        };
        return 0;
    }

    ops::Context& Context() { return *context_; }
    const ops::DiscoverOptions& Search() const { return search_; }
    const std::vector<ops::Target>& Targets() const { return targets_; }
    const lang::Language& ConfigTexts() const { return configTexts_; }
    ops::SiteOptions Site() const { return {search_, o_.jobs, ops::UtcNowText()}; }
    std::uint32_t WaitMs() const { return static_cast<std::uint32_t>(o_.waitSeconds * 1000); }

private:
    const Options& o_;
    std::unique_ptr<platform::SocketApi> sockets_;
    const lang::Language mainTexts_;
    const lang::Language configTexts_;
    std::unique_ptr<platform::Clock> clock_;
    cli::NoEvents events_;
    cli::ConsoleMessageBox messages_;
    cli::ConsoleProgress progress_;
    std::uint32_t fromAddress_ = 0;
    ops::DiscoverOptions search_;
    std::vector<ops::Target> targets_;
    std::optional<ops::PasswordFile> passwordFile_;
    std::unique_ptr<app::LibraryFiles> libraries_;
    std::unique_ptr<platform::DynamicLibrary> keepV1_;
    std::unique_ptr<platform::DynamicLibrary> keepV2_;
    std::unique_ptr<ops::PasswordSource> passwords_;
    std::unique_ptr<ops::AnswerWaiter> answers_;
    std::unique_ptr<ops::SharedServices> shared_;
    std::unique_ptr<ops::Context> context_;
};

ops::Streams Console() { return {std::cout, std::cerr, platform::IsTerminal(platform::StdStream::kErr)}; }

ops::Format OutputFormat(const Options& o) {
    if (o.tsv) return ops::Format::kTsv;
    if (!o.format.empty()) return *ops::ParseFormat(o.format);
    return platform::IsTerminal(platform::StdStream::kOut) ? ops::Format::kTable : ops::Format::kTsv;
}

// Runs the verb of a network that opened; `steps` are what it takes before
// `run` (targets, passwords, libraries, in that order).
int OnNetwork(const Options& o, std::initializer_list<int (Network::*)()> steps,
              const std::function<int(Network&)>& run) {
    Network network(o);
    if (const int code = network.Open()) return code;
    for (const auto step : steps) {
        if (const int code = (network.*step)()) return code;
    }
    return run(network);
}

// One verb: its options declared on the command line, and what runs it.
struct Verb {
    CLI::App* command;
    std::function<int()> run;
};

Verb DiscoverVerb(CLI::App& app, Options& o) {
    auto expect = std::make_shared<int>(0);
    CLI::App* verb = app.add_subcommand("discover", "List the converters that answer a search");
    AddFormat(*verb, o);
    AddLanguage(*verb, o);
    AddSearch(*verb, o, true);
    verb->add_option("--expect", *expect,
                     "stop as soon as this many converters are listed (exit 3 when fewer answer in time)")
        ->check(CLI::Range(1, 1000000));
    return {verb, [&o, expect] {
                return OnNetwork(o, {}, [&](Network& network) {
                    ops::DiscoverOptions search = network.Search();
                    search.expect = *expect;
                    return ops::RunDiscover(network.Context(), Console(), search, OutputFormat(o));
                });
            }};
}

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
                                     return ops::RunGet(network.Context(), Console(), network.Targets(), o.jobs,
                                                        OutputFormat(o), gInterrupted);
                                 });
            }};
}

Verb SetVerb(CLI::App& app, Options& o) {
    struct SetOptions {
        ops::SetRequest request;
        std::string dhcp;
        std::string newPasswordFile;
        bool noRestart = false;
    };
    auto s = std::make_shared<SetOptions>();
    CLI::App* verb = app.add_subcommand(
        "set",
        "Change settings of a converter: validated as the configuration window validates them, written "
        "where they differ, then the converter restarts and they are read back and compared");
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
    newPassword->excludes(noPassword);
    verb->add_flag("--no-restart", s->noRestart, "write, read back what the converter stored, do not restart");
    AddWait(*verb, o);
    // Everything about the request is checked before the libraries are written.
    auto readRequest = [s](Network& network) {
        if (!s->newPasswordFile.empty()) {
            std::string error;
            s->request.newPassword = ops::ReadPasswordFile(s->newPasswordFile, error);
            if (!s->request.newPassword) {
                std::cerr << error << '\n';
                return ops::kExitUsage;
            }
        }
        if (!s->dhcp.empty()) s->request.dhcp = s->dhcp == "on";
        s->request.restart = !s->noRestart;
        s->request.answerWaitMs = network.WaitMs();
        if (const auto failure = ops::CheckRequest(s->request, network.ConfigTexts())) {
            std::cerr << failure->message << '\n';
            return failure->exitCode;
        }
        return ops::kExitOk;
    };
    return {verb, [&o, s, readRequest] {
                return OnNetwork(o, {&Network::ReadTargets, &Network::ReadPasswords}, [&](Network& network) {
                    if (const int code = readRequest(network)) return code;
                    if (const int code = network.PrepareConfiguration()) return code;
                    return ops::RunSet(network.Context(), Console(), network.Targets().front(), s->request,
                                       OutputFormat(o), gInterrupted);
                });
            }};
}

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
                    ops::SiteOptions site = network.Site();
                    site.search.expect = *expect;
                    return ops::RunBackup(network.Context(), Console(), site, o.output, gInterrupted);
                });
            }};
}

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
    return {verb, [&o, p] {
                p->plan.byName = p->order == "name";
                if (!p->numberFrom.empty()) {
                    p->plan.numberFrom = platform::Ipv4::Parse(p->numberFrom);
                    if (!p->plan.numberFrom) {
                        std::cerr << "--number-from " << p->numberFrom << ": not an IPv4 address\n";
                        return ops::kExitUsage;
                    }
                }
                return ops::RunPlan(Console(), o.file, p->plan, o.output);
            }};
}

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
    verb->add_option("--only", a->only, "MAC,...: only these converters of the plan or backup")->delimiter(',');
    AddFormat(*verb, o);
    AddLanguage(*verb, o);
    AddSearch(*verb, o, true);
    AddPassword(*verb, o);
    AddJobs(*verb, o);
    AddWait(*verb, o);
    auto readRenames = [a] {
        for (const std::string& rename : a->renames) {
            const std::size_t equals = rename.find('=');
            const auto from = ops::ParseTarget(rename.substr(0, equals));
            const auto to = equals == std::string::npos ? std::nullopt : ops::ParseTarget(rename.substr(equals + 1));
            if (!from || !to || from->kind != ops::Target::Kind::kMac || to->kind != ops::Target::Kind::kMac) {
                std::cerr << "--mac " << rename << ": give OLD=NEW, two MAC addresses\n";
                return ops::kExitUsage;
            }
            a->apply.renames[from->mac] = to->mac;
        }
        for (const std::string& text : a->only) {
            const auto mac = ops::ParseTarget(text);
            if (!mac || mac->kind != ops::Target::Kind::kMac) {
                std::cerr << "--only " << text << ": not a MAC address\n";
                return ops::kExitUsage;
            }
            a->apply.only.push_back(mac->mac);
        }
        return ops::kExitOk;
    };
    return {verb, [&o, a, readRenames] {
                return OnNetwork(o, {&Network::ReadPasswords}, [&](Network& network) {
                    if (const int code = readRenames()) return code;
                    if (const int code = network.PrepareConfiguration()) return code;
                    a->apply.site = network.Site();
                    a->apply.answerWaitMs = network.WaitMs();
                    return ops::RunApply(network.Context(), Console(), a->apply, o.file, OutputFormat(o), gInterrupted);
                });
            }};
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "corvane-cli: find NXR-730 converters, read and change their settings, restart them, and "
        "commission whole sites."};
    app.footer(kExitCodes);
    app.require_subcommand(1);
    app.set_version_flag("--version", version::VersionText("corvane-cli"));

    // A first word that is no option names a verb: an unknown one is said so.
    static constexpr const char* kVerbs[] = {"discover", "get", "set", "restart", "backup", "diff", "plan", "apply"};
    if (argc > 1 && argv[1][0] != '-' && std::none_of(std::begin(kVerbs), std::end(kVerbs), [&](const char* v) {
            return std::strcmp(v, argv[1]) == 0;
        })) {
        std::cerr << "corvane-cli: unknown verb \"" << argv[1]
                  << "\"; the verbs are discover, get, set, restart, backup, diff, plan and apply (--help)\n";
        return ops::kExitUsage;
    }
    Options o;
    const Verb verbs[] = {DiscoverVerb(app, o), GetVerb(app, o),  SetVerb(app, o),  RestartVerb(app, o),
                          BackupVerb(app, o),   DiffVerb(app, o), PlanVerb(app, o), ApplyVerb(app, o)};
    for (CLI::App* verb : app.get_subcommands({})) verb->footer(kExitCodes);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? ops::kExitOk : ops::kExitUsage;
    }
    for (const Verb& verb : verbs) {
        if (*verb.command) return verb.run();
    }
    return ops::kExitUsage;
}
