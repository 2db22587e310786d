// corvane-sim: simulated NXR-730 converters for tests and the demo.
//
//   corvane-sim --config FILE [--log FILE] [--command-log FILE]
//                                            answer discovery and commands, and carry the
//                                            operation ports' bytes to the simulated RS-485
//                                            buses and back, until SIGTERM or SIGINT; the
//                                            command log gets one line per command received
//                                            (address, blank, command) and one per chunk a
//                                            data client sent (address, " bus ", hex pairs)
//   corvane-sim --config FILE --list-addresses
//                                            print each converter's ip/prefix, one a line,
//                                            for the script that adds them to the interface
//
// Run it in a network namespace whose interfaces carry the converters'
// addresses: each converter answers from its own address.
#include "platform/net/sockets.h"
#include "sim/core/config.h"
#include "sim/core/discovery.h"
#include "sim/net/command_server.h"
#include "sim/net/data_server.h"
#include "sim/net/discovery_server.h"
#include "sim/net/event_loop.h"
#include "sim/net/interfaces.h"
#include "sim/net/log.h"

#include <signal.h>
#include <sys/resource.h>
#include <string.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace corvane::sim {
namespace {

struct Options {
    std::string config;
    std::string log;
    std::string command_log;
    bool list_addresses = false;
};

constexpr const char* kUsage =
    "usage: corvane-sim --config FILE [--log FILE] [--command-log FILE]\n"
    "       corvane-sim --config FILE --list-addresses\n";

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--config" || arg == "--log" || arg == "--command-log") && i + 1 < argc) {
            (arg == "--config" ? options.config : arg == "--log" ? options.log : options.command_log) = argv[++i];
        } else if (arg == "--list-addresses") {
            options.list_addresses = true;
        } else {
            std::fprintf(stderr, "corvane-sim: unexpected argument '%s'\n%s", arg.c_str(), kUsage);
            return false;
        }
    }
    if (options.config.empty()) {
        std::fprintf(stderr, "corvane-sim: --config FILE is required\n%s", kUsage);
        return false;
    }
    return true;
}

void WarnAboutMissingAddresses(const std::vector<ConverterSettings>& converters, Log& log) {
    const std::vector<InterfaceAddress> local = ListInterfaceAddresses();
    for (const ConverterSettings& converter : converters) {
        const bool present = std::any_of(local.begin(), local.end(), [&](const InterfaceAddress& a) {
            return a.address == converter.address;
        });
        if (!present) {
            log.Line("warning: " + platform::FormatIpv4(converter.address) +
                     " is on no interface here, so that converter cannot answer");
        }
        // Requests reach the simulator only for addresses of the namespace.
        for (const std::uint32_t address : converter.faults.answer_for) {
            const bool here = std::any_of(local.begin(), local.end(),
                                          [address](const InterfaceAddress& a) { return a.address == address; });
            if (!here) {
                log.Line("warning: " + platform::FormatIpv4(address) + ", which " +
                         platform::FormatIpv4(converter.address) +
                         " answers for, is on no interface here, so no request for it arrives");
            }
        }
    }
}

int Run(const Options& options) {
    // The running settings of every converter; the command side changes them at a restart.
    std::vector<ConverterSettings> converters = LoadConfigFile(options.config);
    if (options.list_addresses) {
        for (const ConverterSettings& converter : converters) {
            std::printf("%s\n", InterfaceAddressText(converter).c_str());
        }
        return 0;
    }

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log_file(nullptr, &std::fclose);
    if (!options.log.empty()) {
        log_file.reset(std::fopen(options.log.c_str(), "a"));
        if (!log_file) {
            std::fprintf(stderr, "corvane-sim: cannot open log %s: %s\n", options.log.c_str(), strerror(errno));
            return 1;
        }
    }
    Log log(log_file ? log_file.get() : stderr);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> command_log(nullptr, &std::fclose);
    if (!options.command_log.empty()) {
        command_log.reset(std::fopen(options.command_log.c_str(), "a"));
        if (!command_log) {
            std::fprintf(stderr, "corvane-sim: cannot open command log %s: %s\n", options.command_log.c_str(),
                         strerror(errno));
            return 1;
        }
    }

    // A listener per converter and a socket per connection: a network of
    // thousands needs more descriptors than the usual soft limit.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    EventLoop loop;
    WarnAboutMissingAddresses(converters, log);
    // Commands and operation ports first: once the discovery port is bound
    // (what the tests wait for), every converter listens on both too.
    CommandServer commands(loop, converters, log, command_log.get());
    DataServer data(loop, converters, log, command_log.get());
    commands.OnRestart([&data](std::size_t converter) { data.Restart(converter); });
    DiscoveryResponder responder(converters);
    DiscoveryServer discovery(loop, responder, log);
    log.Line("answering discovery on UDP " + std::to_string(kDiscoveryPort) +
             ", commands and the operation ports on TCP for " + std::to_string(converters.size()) + " converters");
    const int signal_number = loop.Run();
    log.Line(signal_number == SIGTERM ? "stopping on SIGTERM" : "stopping on SIGINT");
    return 0;
}

}  // namespace
}  // namespace corvane::sim

int main(int argc, char** argv) {
    corvane::sim::Options options;
    if (!corvane::sim::ParseOptions(argc, argv, options)) return 2;
    try {
        return corvane::sim::Run(options);
    } catch (const corvane::sim::ConfigError& error) {
        std::fprintf(stderr, "corvane-sim: %s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "corvane-sim: %s\n", error.what());
        return 1;
    }
}
