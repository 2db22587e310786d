// corvane-cli: every converter operation from the command line, for scripts.
// The options are parsed here; the verbs are the operations of src/ops.
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>

#include "main/cli/console_ports.h"
#include "ops/address_list.h"
#include "ops/commands.h"
#include "ops/exit_codes.h"
#include "lang/language.h"
#include "lang/tables/tables.h"
#include "platform/net/sockets.h"
#include "platform/system/clock.h"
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
    return ops::kExitUsage;
}
