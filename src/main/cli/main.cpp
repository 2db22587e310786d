// corvane-cli: Corvane from the command line.
//
//   corvane-cli discover [--ip ADDRESS] [--lang 1..4] [--tsv]
//
// Runs one search (broadcast, or aimed at ADDRESS) for ten seconds and prints
// the converters found. Ctrl+C ends the search early and prints what was found.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "main/cli/console_ports.h"
#include "discovery/discovery.h"
#include "lang/language.h"
#include "lang/tables/tables.h"
#include "platform/system/clock.h"
#include "platform/net/sockets.h"

namespace {

std::atomic<bool> gCancelled{false};

extern "C" void OnInterrupt(int) { gCancelled.store(true); }

int Usage() {
    std::cerr << "usage: corvane-cli discover [--ip ADDRESS] [--lang 1..4] [--tsv]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    if (argc < 2 || std::string(argv[1]) != "discover") return Usage();

    int languageNumber = lang::kEnglish;
    std::optional<std::string> ip;
    bool tsv = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lang" && i + 1 < argc) {
            languageNumber = std::atoi(argv[++i]);
        } else if (arg == "--ip" && i + 1 < argc) {
            ip = argv[++i];
        } else if (arg == "--tsv") {
            tsv = true;
        } else {
            return Usage();
        }
    }

    std::signal(SIGINT, OnInterrupt);

    const lang::Language texts(lang::MainWindowTexts(), languageNumber);
    auto sockets = platform::CreateSystemSocketApi();
    auto clock = platform::CreateSystemClock();
    cli::NoEvents events;
    cli::ConsoleMessageBox messages(std::cerr);
    cli::ConsoleProgress progress(std::cerr, gCancelled);
    discovery::TableGrid grid;

    discovery::Discovery search({*sockets, *clock, events, messages, progress, grid, texts});
    search.StartWinsock();
    search.ResetList();
    if (ip) {
        if (!ip->empty()) search.SearchByIp(*ip);
    } else {
        search.BroadcastSearch();
    }

    std::string headers[discovery::kGridColumns];
    for (int column = 0; column < discovery::kGridColumns; ++column) {
        headers[column] = texts.GetText(discovery::kGridHeaderKeys[static_cast<std::size_t>(column)]);
    }
    headers[discovery::kColNumber] = "#";
    cli::PrintGrid(std::cout, grid, headers, search.DeviceCount(), tsv);
    search.StopWinsock();
    return 0;
}
