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
#include <sstream>
#include <string>
#include <tuple>

#include "app/library_files.h"
#include "bus/modbus_rtu.h"
#include "config/config_session.h"
#include "lang/language.h"
#include "lang/tables/tables.h"
#include "main/cli/console_stand_ins.h"
#include "main/version.h"
#include "ops/answer_waiter.h"
#include "ops/bus_commands.h"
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
    verb.add_option("--lang", o.language,
                    "1 Portuguese, 2 English (default), 3 Spanish, 4 French: messages and the table")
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
    verb.add_option("--timeout", o.timeoutSeconds, "seconds the search lasts (default 10)")
        ->check(CLI::Range(0.1, 3600.0));
    verb.add_option("--rate", o.rate, "most requests a second to an --ip list (default 500)")
        ->check(CLI::Range(1, 100000));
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

// The bus verbs' shared options.
struct BusOptions {
    int port = 0;        // --port; 0: from the converter's settings
    bool yes = false;    // --yes
    std::string slaves;  // --slaves
    int function = bus::kReadHoldingRegisters;
    int address = 0;  // --register
    int count = 1;    // --count
    int timeoutMs = bus::kDefaultReplyTimeoutMs;
};

void AddBusTarget(CLI::App& verb, Options& o, BusOptions& b) {
    AddFormat(verb, o);
    AddLanguage(verb, o);
    AddSearch(verb, o, false);
    AddPassword(verb, o);
    verb.add_option("--port", b.port,
                    "the converter's data port (its operation port); given, its settings are not read")
        ->check(CLI::Range(1, 65535));
}

void AddProbe(CLI::App& verb, BusOptions& b) {
    verb.add_option("--slaves", b.slaves,
                    "slave addresses to ask: numbers and ranges, comma-separated (default 1-247)");
    verb.add_option("--function", b.function,
                    "the read-only request: 3 holding registers (default), 4 input registers, 17 report server ID, "
                    "43 read device identification")
        ->check(CLI::IsMember({3, 4, 17, 43}));
    verb.add_option("--register", b.address, "the first register read by 3 and 4 (default 0)")
        ->check(CLI::Range(0, 65535));
    verb.add_option("--count", b.count, "registers read by 3 and 4 (default 1)")->check(CLI::Range(1, 125));
    verb.add_option("--timeout", b.timeoutMs,
                    "milliseconds a slave has to answer beyond the bytes' time on the wire and the converter's packet "
                    "time-out (default 100)")
        ->check(CLI::Range(1, 60000));
    verb.add_flag("--yes", b.yes, "do not ask for confirmation (scripts)");
}

// A second master on somebody's bus is the user's decision: asked on a
// terminal, given with --yes in scripts.
bool ConfirmSecondMaster(const std::string& what, bool yes) {
    if (yes) return true;
    if (!platform::IsTerminal(platform::StdStream::kIn)) {
        std::cerr << what
                  << " puts a second master on the bus, beside the site's own (a SCADA, a PLC): give --yes to confirm "
                     "it without a terminal\n";
        return false;
    }
    std::cerr << what
              << " puts a second master on the bus: a master already polling it may see collisions or time-outs "
                 "meanwhile. Go on? [y/N] ";
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes";
}

// The probe the options describe; 0, or the exit code after a message.
int ReadProbe(const BusOptions& b, std::vector<std::uint8_t>& slaves, bus::Request& request) {
    if (!b.slaves.empty()) {
        std::string error;
        const auto list = bus::ParseSlaveList(b.slaves, error);
        if (!list) {
            std::cerr << "--slaves: " << error << '\n';
            return ops::kExitUsage;
        }
        slaves = *list;
    }
    request.function = static_cast<std::uint8_t>(b.function);
    request.address = static_cast<std::uint16_t>(b.address);
    request.count = static_cast<std::uint16_t>(b.count);
    return ops::kExitOk;
}

ops::BusTargetOptions BusTarget(const BusOptions& b) {
    ops::BusTargetOptions target;
    if (b.port != 0) target.port = b.port;
    return target;
}

// What a bus verb takes before it runs: the targets, and (unless the port
// is given) the passwords and the libraries that read the settings.
int OnBus(const Options& o, const BusOptions& b, bool configures, const std::function<int(Network&)>& run) {
    if (b.port != 0 && !configures) {
        return OnNetwork(o, {&Network::ReadTargets}, run);
    }
    return OnNetwork(o, {&Network::ReadTargets, &Network::ReadPasswords, &Network::PrepareConfiguration}, run);
}

std::vector<Verb> BusVerbs(CLI::App& app, Options& o) {
    auto b = std::make_shared<BusOptions>();
    CLI::App* bus = app.add_subcommand(
        "bus", "Check the RS-485 bus behind converters through their data port: scan, send, monitor, find-speed");
    bus->require_subcommand(1);
    std::vector<Verb> verbs;

    CLI::App* scan = bus->add_subcommand(
        "scan", "Ask each slave address a read-only Modbus RTU request and list who answers, how and how fast");
    scan->add_option("TARGET", o.targets, kTargetHelp)->required();
    AddBusTarget(*scan, o, *b);
    AddProbe(*scan, *b);
    AddJobs(*scan, o);
    verbs.push_back({scan, [&o, b] {
                         ops::BusScanOptions options;
                         if (const int code = ReadProbe(*b, options.slaves, options.request)) return code;
                         options.target = BusTarget(*b);
                         options.timeoutMs = b->timeoutMs;
                         options.jobs = o.jobs;
                         if (!ConfirmSecondMaster("bus scan", b->yes)) return ops::kExitUsage;
                         return OnBus(o, *b, false, [&](Network& network) {
                             return ops::RunBusScan(network.Context(), Console(), network.Targets(), options,
                                                    OutputFormat(o), gInterrupted);
                         });
                     }});

    auto send = std::make_shared<std::tuple<std::string, std::string, bool, int>>("", "", false, 1000);
    CLI::App* sendVerb = bus->add_subcommand(
        "send", "Send bytes to the bus as typed and print what comes back, with its time, in hex and as text");
    sendVerb->add_option("TARGET", o.targets, kTargetHelp)->required()->expected(1);
    AddBusTarget(*sendVerb, o, *b);
    auto* hex = sendVerb->add_option("--hex", std::get<0>(*send), "the bytes in hexadecimal (\"01 03 00 00 00 01\")");
    auto* text = sendVerb->add_option("--text", std::get<1>(*send), "the bytes as text");
    hex->excludes(text);
    sendVerb->add_flag("--crc", std::get<2>(*send), "append the Modbus CRC");
    sendVerb->add_option("--wait", std::get<3>(*send), "milliseconds to listen for what comes back (default 1000)")
        ->check(CLI::Range(1, 600000));
    verbs.push_back({sendVerb, [&o, b, send, hex, text] {
                         std::vector<std::uint8_t> bytes;
                         if (hex->count() != 0) {
                             std::string error;
                             const auto parsed = bus::ParseHexBytes(std::get<0>(*send), error);
                             if (!parsed) {
                                 std::cerr << "--hex: " << error << '\n';
                                 return ops::kExitUsage;
                             }
                             bytes = *parsed;
                         } else if (text->count() != 0) {
                             bytes.assign(std::get<1>(*send).begin(), std::get<1>(*send).end());
                         } else {
                             std::cerr << "give the bytes to send with --hex or --text\n";
                             return ops::kExitUsage;
                         }
                         if (std::get<2>(*send)) bytes = bus::WithCrc(std::move(bytes));
                         if (bytes.empty()) {
                             std::cerr << "nothing to send\n";
                             return ops::kExitUsage;
                         }
                         return OnBus(o, *b, false, [&](Network& network) {
                             return ops::RunBusSend(network.Context(), Console(), network.Targets().front(),
                                                    BusTarget(*b), bytes, std::get<3>(*send), OutputFormat(o),
                                                    gInterrupted);
                         });
                     }});

    auto seconds = std::make_shared<double>(0);
    CLI::App* monitor =
        bus->add_subcommand("monitor", "Listen to the bus without sending, and print every chunk as it comes");
    monitor->add_option("TARGET", o.targets, kTargetHelp)->required()->expected(1);
    AddBusTarget(*monitor, o, *b);
    monitor->add_option("--for", *seconds, "seconds to listen (default: until Ctrl+C)")
        ->check(CLI::Range(0.1, 86400.0));
    verbs.push_back({monitor, [&o, b, seconds] {
                         return OnBus(o, *b, false, [&](Network& network) {
                             return ops::RunBusMonitor(network.Context(), Console(), network.Targets().front(),
                                                       BusTarget(*b), static_cast<std::uint32_t>(*seconds * 1000),
                                                       OutputFormat(o), gInterrupted);
                         });
                     }});

    auto speed = std::make_shared<std::pair<std::string, bool>>("", false);
    CLI::App* find = bus->add_subcommand(
        "find-speed",
        "Second generation: set each serial speed in turn (verified, restarted) until slaves answer; the "
        "converter's own speed is written back afterwards unless --keep");
    find->add_option("TARGET", o.targets, kTargetHelp)->required()->expected(1);
    AddFormat(*find, o);
    AddLanguage(*find, o);
    AddSearch(*find, o, false);
    AddPassword(*find, o);
    AddWait(*find, o);
    AddProbe(*find, *b);
    find->add_option("--speeds", speed->first,
                     "the speeds to try, comma-separated (default 1200,2400,4800,9600,19200,38400,57600,115200)");
    find->add_flag("--keep", speed->second, "leave the converter at the speed found");
    verbs.push_back({find, [&o, b, speed] {
                         ops::BusSpeedOptions options;
                         if (const int code = ReadProbe(*b, options.slaves, options.request)) return code;
                         if (!speed->first.empty()) {
                             std::stringstream list(speed->first);
                             std::string item;
                             while (std::getline(list, item, ',')) {
                                 char* end = nullptr;
                                 const unsigned long value = std::strtoul(item.c_str(), &end, 10);
                                 if (item.empty() || *end != '\0' || value < 300 || value > 4000000) {
                                     std::cerr << "--speeds: \"" << item << "\" is no serial speed (300 to 4000000)\n";
                                     return ops::kExitUsage;
                                 }
                                 options.speeds.push_back(static_cast<std::uint32_t>(value));
                             }
                         }
                         options.timeoutMs = b->timeoutMs;
                         options.keep = speed->second;
                         if (!ConfirmSecondMaster("bus find-speed", b->yes)) return ops::kExitUsage;
                         return OnBus(o, *b, true, [&](Network& network) {
                             options.answerWaitMs = network.WaitMs();
                             return ops::RunBusFindSpeed(network.Context(), Console(), network.Targets().front(),
                                                         options, OutputFormat(o), gInterrupted);
                         });
                     }});
    return verbs;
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
    static constexpr const char* kVerbs[] = {"discover", "get",  "set",   "restart", "backup",
                                             "diff",     "plan", "apply", "bus"};
    if (argc > 1 && argv[1][0] != '-' && std::none_of(std::begin(kVerbs), std::end(kVerbs), [&](const char* v) {
            return std::strcmp(v, argv[1]) == 0;
        })) {
        std::cerr << "corvane-cli: unknown verb \"" << argv[1]
                  << "\"; the verbs are discover, get, set, restart, backup, diff, plan, apply and bus (--help)\n";
        return ops::kExitUsage;
    }
    Options o;
    std::vector<Verb> verbs = {DiscoverVerb(app, o), GetVerb(app, o),  SetVerb(app, o),  RestartVerb(app, o),
                               BackupVerb(app, o),   DiffVerb(app, o), PlanVerb(app, o), ApplyVerb(app, o)};
    for (Verb& verb : BusVerbs(app, o)) verbs.push_back(std::move(verb));
    for (CLI::App* verb : app.get_subcommands({})) {
        verb->footer(kExitCodes);
        for (CLI::App* sub : verb->get_subcommands({})) sub->footer(kExitCodes);
    }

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
