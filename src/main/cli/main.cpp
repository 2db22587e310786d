// corvane-cli: every converter operation from the command line, for scripts.
// The options are parsed here; the verbs are the operations of src/ops.
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>

#include "app/library_files.h"
#include "config/config_session.h"
#include "main/cli/console_ports.h"
#include "ops/address_list.h"
#include "ops/commands.h"
#include "ops/exit_codes.h"
#include "ops/passwords.h"
#include "lang/language.h"
#include "lang/tables/tables.h"
#include "platform/net/sockets.h"
#include "platform/system/clock.h"
#include "platform/registry/special_folders.h"
#include "platform/system/console.h"

namespace {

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

struct CommonOptions {
    std::string format;
    int language = corvane::lang::kEnglish;
    std::string from;
};

void AddCommon(CLI::App& verb, CommonOptions& common, bool withFormat) {
    if (withFormat) {
        verb.add_option("--format", common.format, "table (default on a terminal), tsv (default otherwise), csv, json or ndjson")
            ->check(CLI::IsMember({"table", "tsv", "csv", "json", "ndjson"}));
    }
    verb.add_option("--lang", common.language, "1 Portuguese, 2 English (default), 3 Spanish, 4 French: messages and the table")
        ->check(CLI::Range(1, 4));
    verb.add_option("--from", common.from, "search from this local address only (the network adapter)");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    CLI::App app{"corvane-cli: find NXR-730 converters, read and change their settings, restart them."};
    app.footer(kExitCodes);
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("corvane-cli ") + CORVANE_VERSION);

    CommonOptions common;
    ops::DiscoverOptions discover;
    std::string ipList;
    double timeoutSeconds = 10;
    bool tsvFlag = false;
    CLI::App* discoverVerb = app.add_subcommand("discover", "List the converters that answer a search");
    AddCommon(*discoverVerb, common, true);
    discoverVerb->add_option("--ip", ipList,
                             "ask these addresses instead of broadcasting: addresses, ranges (10.1.2.10-90) and "
                             "blocks (10.88.0.0/24), comma-separated");
    discoverVerb->add_option("--timeout", timeoutSeconds, "seconds the search lasts (default 10)")
        ->check(CLI::Range(0.1, 3600.0));
    discoverVerb->add_option("--expect", discover.expect, "stop as soon as this many converters are listed")
        ->check(CLI::Range(1, 1000000));
    discoverVerb->add_option("--rate", discover.ratePerSecond, "most requests a second to an --ip list (default 500)")
        ->check(CLI::Range(1, 100000));
    discoverVerb->add_flag("--tsv", tsvFlag, "the same as --format tsv");
    discoverVerb->footer(kExitCodes);

    std::vector<std::string> targetTexts;
    std::string passwordFile;
    std::string newPasswordFile;
    double waitSeconds = ops::kDefaultAnswerWaitMs / 1000.0;
    const char* kTargetHelp = "an IPv4 address, or a MAC address (00:1A:2B:3C:4D:5E)";
    const char* kPasswordHelp = "the password of protected converters: the file's first line (else CORVANE_PASSWORD, "
                                "else a prompt on a terminal)";

    CLI::App* getVerb = app.add_subcommand("get", "Read every setting of converters");
    getVerb->add_option("TARGET", targetTexts, kTargetHelp)->required();
    AddCommon(*getVerb, common, true);
    getVerb->add_option("--password-file", passwordFile, kPasswordHelp);
    getVerb->footer(kExitCodes);

    ops::SetRequest request;
    std::string dhcpText;
    bool noRestart = false;
    CLI::App* setVerb = app.add_subcommand(
        "set", "Change settings of a converter: validated as the configuration window validates them, written "
               "where they differ, then the converter restarts and they are read back and compared");
    setVerb->add_option("TARGET", targetTexts, kTargetHelp)->required()->expected(1);
    AddCommon(*setVerb, common, true);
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
    setVerb->add_option("--password-file", passwordFile, kPasswordHelp);
    auto* newPassword = setVerb->add_option("--new-password-file", newPasswordFile,
                                            "set this file's first line as the new password");
    auto* noPassword = setVerb->add_flag("--no-password", request.noPassword,
                                         "remove the password protection (second generation)");
    newPassword->excludes(noPassword);
    setVerb->add_flag("--no-restart", noRestart, "write, read back what the converter stored, do not restart");
    setVerb->add_option("--wait", waitSeconds, "seconds a restarted converter has to answer again (default 30)")
        ->check(CLI::Range(1.0, 3600.0));
    setVerb->footer(kExitCodes);

    CLI::App* restartVerb = app.add_subcommand("restart", "Restart converters and wait until they answer again");
    restartVerb->add_option("TARGET", targetTexts, kTargetHelp)->required();
    AddCommon(*restartVerb, common, true);
    restartVerb->add_option("--password-file", passwordFile, kPasswordHelp);
    restartVerb->add_option("--wait", waitSeconds, "seconds a restarted converter has to answer again (default 30)")
        ->check(CLI::Range(1.0, 3600.0));
    restartVerb->footer(kExitCodes);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? ops::kExitOk : ops::kExitUsage;
    }

    if (tsvFlag) common.format = "tsv";
    const ops::Format format = common.format.empty()
                                   ? (platform::IsTerminal(platform::StdStream::kOut) ? ops::Format::kTable : ops::Format::kTsv)
                                   : *ops::ParseFormat(common.format);

    std::uint32_t fromAddress = 0;
    auto sockets = platform::CreateSystemSocketApi();
    if (!common.from.empty()) {
        const auto parsed = ops::ParseIpv4(common.from);
        const auto local = sockets->LocalIpv4Addresses();
        bool isLocal = false;
        if (parsed && local) {
            for (const std::uint32_t a : *local) isLocal = isLocal || a == *parsed;
        }
        if (!isLocal) {
            std::cerr << "--from " << common.from << ": not an address of this computer";
            if (local && !local->empty()) {
                std::cerr << " (its addresses:";
                for (const std::uint32_t a : *local) std::cerr << ' ' << platform::FormatIpv4(a);
                std::cerr << ')';
            }
            std::cerr << '\n';
            return ops::kExitUsage;
        }
        fromAddress = *parsed;
    }

    std::signal(SIGINT, OnInterrupt);
    const lang::Language mainTexts(lang::MainWindowTexts(), common.language);
    const lang::Language configTexts(lang::ConfigWindowTexts(), common.language);
    auto clock = platform::CreateSystemClock();
    cli::NoEvents events;
    cli::ConsoleMessageBox messages(std::cerr);
    cli::ConsoleProgress progress(std::cerr, gInterrupted, platform::IsTerminal(platform::StdStream::kErr));
    ops::Context context{*sockets, *clock, events, messages, progress, mainTexts, configTexts, fromAddress};
    ops::Streams streams{std::cout, std::cerr};

    if (*discoverVerb) {
        if (!ipList.empty()) {
            std::string error;
            const auto addresses = ops::ParseAddressList(ipList, error);
            if (!addresses) {
                std::cerr << "--ip: " << error << '\n';
                return ops::kExitUsage;
            }
            discover.addresses = *addresses;
        }
        discover.timeoutMs = static_cast<std::uint32_t>(timeoutSeconds * 1000);
        return ops::RunDiscover(context, streams, discover, format);
    }

    // get, set, restart: the targets, the passwords, the libraries.
    std::vector<ops::Target> targets;
    for (const std::string& text : targetTexts) {
        const auto target = ops::ParseTarget(text);
        if (!target) {
            std::cerr << text << ": not an IPv4 address or a MAC address\n";
            return ops::kExitUsage;
        }
        targets.push_back(*target);
    }
    std::optional<std::string> password;
    for (const auto& [file, into] : {std::pair{&passwordFile, &password}, std::pair{&newPasswordFile, &request.newPassword}}) {
        if (file->empty()) continue;
        std::string error;
        *into = ops::ReadPasswordFile(*file, error);
        if (!*into) {
            std::cerr << error << '\n';
            return ops::kExitUsage;
        }
    }
    if (*setVerb) {
        if (!dhcpText.empty()) request.dhcp = dhcpText == "on";
        request.restart = !noRestart;
        request.answerWaitMs = static_cast<std::uint32_t>(waitSeconds * 1000);
        // A value that can never pass is refused before anything is sent.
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
    ops::CapturedMessages captured;
    ops::PasswordSource passwords(password);
    config::ModelFactory makeModel = config::MakeModelFactory(
        captured, captured, events, *clock, [&captured](const std::string& message, const std::string&) {
            captured.Show(message, {}, ports::MsgKind::Error, ports::kMsgOk, 0);
        });
    ops::ConfigEnvironment env{makeModel, captured, libraries->LibraryPathV1(), libraries->LibraryPathV2(),
                               [&passwords](const ops::FoundConverter& found) {
                                   return passwords.Get(found.item.MacAddress + " (" + found.item.IpAddress + ")");
                               }};
    if (*getVerb) return ops::RunGet(context, streams, env, targets, format);
    if (*setVerb) return ops::RunSet(context, streams, env, targets.front(), request, format);
    return ops::RunRestart(context, streams, env, targets, static_cast<std::uint32_t>(waitSeconds * 1000), format);
}
