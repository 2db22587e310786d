// corvane-cli: every converter operation from the command line, for scripts.
// The options are parsed here; the verbs are the operations of src/ops.
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "app/library_files.h"
#include "config/config_session.h"
#include "lang/language.h"
#include "lang/tables/tables.h"
#include "main/cli/console_ports.h"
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

std::atomic<bool> gInterrupted{false};

extern "C" void OnInterrupt(int) {
    gInterrupted.store(true);
    std::signal(SIGINT, SIG_DFL);  // a second Ctrl+C ends the program at once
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
    int language = lang::kEnglish;
    std::string from;
    std::string ipList;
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
}

void AddSearch(CLI::App& verb, Options& o, bool withList) {
    verb.add_option("--from", o.from, "search from this local address only (the network adapter)");
    if (!withList) return;
    verb.add_option("--ip", o.ipList,
                    "ask these addresses instead of broadcasting: addresses, ranges (10.1.2.10-90) and blocks "
                    "(10.88.0.0/24), comma-separated");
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

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"corvane-cli: find NXR-730 converters, read and change their settings, restart them, and "
                 "commission whole sites."};
    app.footer(kExitCodes);
    app.require_subcommand(1);
    app.set_version_flag("--version", version::VersionText("corvane-cli"));

    Options o;
    ops::DiscoverOptions discover;
    bool tsvFlag = false;
    CLI::App* discoverVerb = app.add_subcommand("discover", "List the converters that answer a search");
    AddFormat(*discoverVerb, o);
    AddLanguage(*discoverVerb, o);
    AddSearch(*discoverVerb, o, true);
    discoverVerb->add_option("--expect", discover.expect, "stop as soon as this many converters are listed")
        ->check(CLI::Range(1, 1000000));
    discoverVerb->add_flag("--tsv", tsvFlag, "the same as --format tsv");

    CLI::App* getVerb = app.add_subcommand("get", "Read every setting of converters");
    getVerb->add_option("TARGET", o.targets, kTargetHelp)->required();
    AddFormat(*getVerb, o);
    AddLanguage(*getVerb, o);
    AddSearch(*getVerb, o, false);
    AddPassword(*getVerb, o);
    AddJobs(*getVerb, o);

    ops::SetRequest request;
    std::string dhcpText;
    std::string newPasswordFile;
    bool noRestart = false;
    CLI::App* setVerb = app.add_subcommand(
        "set", "Change settings of a converter: validated as the configuration window validates them, written "
               "where they differ, then the converter restarts and they are read back and compared");
    setVerb->add_option("TARGET", o.targets, kTargetHelp)->required()->expected(1);
    AddFormat(*setVerb, o);
    AddLanguage(*setVerb, o);
    AddSearch(*setVerb, o, false);
    setVerb->add_option("--name", request.name, "the converter's name");
    setVerb->add_option("--dhcp", dhcpText, "on: the address comes from DHCP; off: the static address")
        ->check(CLI::IsMember({"on", "off"}));
    setVerb->add_option("--ip", request.ip, "the static IP address");
    setVerb->add_option("--netmask", request.netmask, "the network mask");
    setVerb->add_option("--gateway", request.gateway, "the gateway");
    setVerb->add_option("--command-port", request.commandPort, "the TCP port of the configuration commands");
    setVerb->add_option("--operation-port", request.operationPort, "the TCP port of the serial data");
    setVerb->add_option("--filter", request.filter, "START-END: only these addresses may connect; off: any");
    setVerb->add_option("--baud", request.baudRate, "the serial baud rate (second generation)");
    setVerb->add_option("--packet-timeout", request.packetTimeout, "the packet time-out (second generation)");
    AddPassword(*setVerb, o);
    auto* newPassword = setVerb->add_option("--new-password-file", newPasswordFile,
                                            "set this file's first line as the new password");
    auto* noPassword = setVerb->add_flag("--no-password", request.noPassword,
                                         "remove the password protection (second generation)");
    newPassword->excludes(noPassword);
    setVerb->add_flag("--no-restart", noRestart, "write, read back what the converter stored, do not restart");
    AddWait(*setVerb, o);

    CLI::App* restartVerb = app.add_subcommand("restart", "Restart converters and wait until they answer again");
    restartVerb->add_option("TARGET", o.targets, kTargetHelp)->required();
    AddFormat(*restartVerb, o);
    AddLanguage(*restartVerb, o);
    AddSearch(*restartVerb, o, false);
    AddPassword(*restartVerb, o);
    AddWait(*restartVerb, o);
    AddJobs(*restartVerb, o);

    CLI::App* backupVerb = app.add_subcommand(
        "backup", "Save every converter found (all settings, model, firmware, the time; never a password) as JSON");
    backupVerb->add_option("-o,--output", o.output, "the backup file to write (- for standard output)")->required();
    AddLanguage(*backupVerb, o);
    AddSearch(*backupVerb, o, true);
    AddPassword(*backupVerb, o);
    AddJobs(*backupVerb, o);

    CLI::App* diffVerb = app.add_subcommand(
        "diff", "What changed since a backup: converter by converter, setting by setting; converters missing or new "
                "(exit 0: nothing changed, 1: something did)");
    diffVerb->add_option("SITE", o.file, "the backup file")->required();
    AddFormat(*diffVerb, o);
    AddLanguage(*diffVerb, o);
    AddSearch(*diffVerb, o, true);
    AddPassword(*diffVerb, o);
    AddJobs(*diffVerb, o);

    ops::PlanOptions plan;
    std::string numberFrom;
    std::string planOrder = "mac";
    CLI::App* planVerb = app.add_subcommand(
        "plan", "Write a plan to edit in a spreadsheet (CSV): one row per converter, its values and a new_ column each");
    planVerb->add_option("SITE", o.file, "the backup file")->required();
    planVerb->add_option("-o,--output", o.output, "the plan to write (- for standard output)")->required();
    planVerb->add_option("--number-from", numberFrom, "fill new_ip with this address and the ones after it, in order");
    planVerb->add_option("--by", planOrder, "the order of the rows and of the numbering: mac (default) or name")
        ->check(CLI::IsMember({"mac", "name"}));

    ops::ApplyOptions apply;
    std::vector<std::string> renames;
    CLI::App* applyVerb = app.add_subcommand(
        "apply", "Apply a plan (CSV) or restore a backup (JSON) on many converters at once, each verified by "
                 "reading it back; the whole plan is checked first and refused on any conflict");
    applyVerb->add_option("FILE", o.file, "the plan (CSV) or the backup (JSON)")->required();
    applyVerb->add_flag("--dry-run", apply.dryRun, "show every setting that would change, old and new; write nothing");
    applyVerb->add_option("--report", apply.reportPath, "write a report of every converter (JSON)");
    applyVerb->add_option("--only-failed", apply.onlyFailedReport,
                          "only the converters that failed or were not reached in this earlier report");
    applyVerb->add_option("--mac", renames, "OLD=NEW: restore the backup of OLD onto the replacement NEW");
    AddFormat(*applyVerb, o);
    AddLanguage(*applyVerb, o);
    AddSearch(*applyVerb, o, true);
    AddPassword(*applyVerb, o);
    AddJobs(*applyVerb, o);
    AddWait(*applyVerb, o);

    for (CLI::App* verb : app.get_subcommands({})) verb->footer(kExitCodes);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? ops::kExitOk : ops::kExitUsage;
    }

    if (tsvFlag) o.format = "tsv";
    const bool outIsTerminal = platform::IsTerminal(platform::StdStream::kOut);
    const ops::Format format =
        o.format.empty() ? (outIsTerminal ? ops::Format::kTable : ops::Format::kTsv) : *ops::ParseFormat(o.format);

    // Offline: no network, no libraries.
    ops::Streams streams{std::cout, std::cerr, platform::IsTerminal(platform::StdStream::kErr)};
    if (*planVerb) {
        plan.byName = planOrder == "name";
        if (!numberFrom.empty()) {
            plan.numberFrom = platform::Ipv4::Parse(numberFrom);
            if (!plan.numberFrom) {
                std::cerr << "--number-from " << numberFrom << ": not an IPv4 address\n";
                return ops::kExitUsage;
            }
        }
        return ops::RunPlan(streams, o.file, plan, o.output);
    }

    std::uint32_t fromAddress = 0;
    auto sockets = platform::CreateSystemSocketApi();
    if (!o.from.empty()) {
        const auto parsed = platform::Ipv4::Parse(o.from);
        const auto local = sockets->LocalIpv4Addresses();
        bool isLocal = false;
        if (parsed && local) {
            for (const std::uint32_t a : *local) isLocal = isLocal || a == parsed->Value();
        }
        if (!isLocal) {
            std::cerr << "--from " << o.from << ": not an address of this computer";
            if (local && !local->empty()) {
                std::cerr << " (its addresses:";
                for (const std::uint32_t a : *local) std::cerr << ' ' << platform::FormatIpv4(a);
                std::cerr << ')';
            }
            std::cerr << '\n';
            return ops::kExitUsage;
        }
        fromAddress = parsed->Value();
    }
    ops::DiscoverOptions search;
    if (!o.ipList.empty()) {
        std::string error;
        const auto addresses = platform::ParseAddressList(o.ipList, error);
        if (!addresses) {
            std::cerr << "--ip: " << error << '\n';
            return ops::kExitUsage;
        }
        for (const platform::Ipv4 a : *addresses) search.addresses.push_back(a.Value());
    }
    search.timeoutMs = static_cast<std::uint32_t>(o.timeoutSeconds * 1000);
    search.ratePerSecond = o.rate;

    std::signal(SIGINT, OnInterrupt);
    const lang::Language mainTexts(lang::MainWindowTexts(), o.language);
    const lang::Language configTexts(lang::ConfigWindowTexts(), o.language);
    auto clock = platform::CreateSystemClock();
    cli::NoEvents events(*sockets);
    cli::ConsoleMessageBox messages(std::cerr);
    cli::ConsoleProgress progress(std::cerr, gInterrupted, streams.errIsTerminal);
    ops::Context context{*sockets, *clock, events, messages, progress, mainTexts, configTexts, fromAddress};

    if (*discoverVerb) {
        search.expect = discover.expect;
        return ops::RunDiscover(context, streams, search, format);
    }

    // The other verbs: their targets, passwords and values, checked before
    // anything is sent; then the transport libraries.
    std::vector<ops::Target> targets;
    const auto networks = sockets->LocalIpv4Networks().value_or(std::vector<platform::Ipv4Network>{});
    for (const std::string& text : o.targets) {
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
        targets.push_back(*target);
    }
    std::optional<ops::PasswordFile> passwordFile;
    if (!o.passwordFile.empty()) {
        std::string error;
        passwordFile = ops::LoadPasswordFile(o.passwordFile, error);
        if (!passwordFile) {
            std::cerr << error << '\n';
            return ops::kExitUsage;
        }
    }
    if (!newPasswordFile.empty()) {
        std::string error;
        request.newPassword = ops::ReadPasswordFile(newPasswordFile, error);
        if (!request.newPassword) {
            std::cerr << error << '\n';
            return ops::kExitUsage;
        }
    }
    for (const std::string& rename : renames) {
        const std::size_t equals = rename.find('=');
        const auto from = ops::ParseTarget(rename.substr(0, equals));
        const auto to = equals == std::string::npos ? std::nullopt : ops::ParseTarget(rename.substr(equals + 1));
        if (!from || !to || from->kind != ops::Target::Kind::kMac || to->kind != ops::Target::Kind::kMac) {
            std::cerr << "--mac " << rename << ": give OLD=NEW, two MAC addresses\n";
            return ops::kExitUsage;
        }
        apply.renames[from->mac] = to->mac;
    }
    const auto waitMs = static_cast<std::uint32_t>(o.waitSeconds * 1000);
    if (*setVerb) {
        if (!dhcpText.empty()) request.dhcp = dhcpText == "on";
        request.restart = !noRestart;
        request.answerWaitMs = waitMs;
        if (const auto failure = ops::CheckRequest(request, configTexts)) {
            std::cerr << failure->message << '\n';
            return failure->exitCode;
        }
    }

    std::unique_ptr<app::LibraryFiles> libraries;
    try {
        libraries = app::LibraryFiles::Extract(platform::CreateSystemFolders()->TempPath(),
                                               app::LibraryFiles::DrawRunNumber());
    } catch (const std::exception& e) {
        std::cerr << "the transport libraries cannot be written: " << e.what() << '\n';
        return ops::kExitFailed;
    }
    // Both libraries stay loaded for the whole run: the jobs bind and release
    // their models all the time, and a library that one job's release
    // unloaded would be loaded again by the next job's open.
    const auto keepV1 = platform::LoadDynamicLibrary(libraries->LibraryPathV1());
    const auto keepV2 = platform::LoadDynamicLibrary(libraries->LibraryPathV2());
    ops::PasswordSource passwords(passwordFile);
    ops::AnswerWaiter answers(*sockets, fromAddress);  // one waiter for every job's restarted converter
    ops::SharedServices shared{*sockets,
                               *clock,
                               events,
                               mainTexts,
                               configTexts,
                               fromAddress,
                               libraries->LibraryPathV1(),
                               libraries->LibraryPathV2(),
                               [&passwords](const ops::FoundConverter& found) {
                                   return passwords.Get(found.item.MacAddress, found.item.IpAddress,
                                                        found.item.MacAddress + " (" + found.item.IpAddress + ")");
                               },
                               &std::cerr,
                               &answers};
    ops::SiteOptions site{search, o.jobs, ops::UtcNowText()};

    if (*getVerb) return ops::RunGet(shared, streams, targets, o.jobs, format, gInterrupted);
    if (*setVerb) return ops::RunSet(shared, streams, targets.front(), request, format, gInterrupted);
    if (*restartVerb) return ops::RunRestart(shared, streams, targets, waitMs, o.jobs, format, gInterrupted);
    if (*backupVerb) return ops::RunBackup(context, shared, streams, site, o.output, gInterrupted);
    if (*diffVerb) return ops::RunDiff(context, shared, streams, site, o.file, format, gInterrupted);
    apply.site = site;
    apply.answerWaitMs = waitMs;
    return ops::RunApply(context, shared, streams, apply, o.file, format, gInterrupted);
}
