// corvane-cli bus: scan, send, monitor and find-speed, the RS-485 bus
// behind each converter (src/ops/bus_commands.h).
#include <cstdlib>
#include <sstream>
#include <tuple>

#include "bus/modbus_rtu.h"
#include "main/cli/verb_kit.h"
#include "ops/bus_commands.h"

namespace corvane::cli {
namespace {

// The bus verbs' shared options.
struct BusOptions {
    // 0 lies outside the 1 to 65535 that --port accepts, so it can only stand for an option that
    // was not given; BusTarget and OnBus both test for it.
    int port = 0;        // --port; 0: from the converter's settings
    bool yes = false;    // --yes
    std::string slaves;  // --slaves
    int function = bus::kReadHoldingRegisters;
    int address = 0;  // --register
    int count = 1;    // --count
    int timeoutMs = bus::kDefaultReplyTimeoutMs;
};

// Scan, send and monitor take their common options from here. All bus verbs write into the same
// BusOptions, which works because one command line runs a single verb.
void AddBusTarget(CLI::App& verb, Options& o, BusOptions& b) {
    AddFormat(verb, o);
    AddLanguage(verb, o);
    AddSearch(verb, o, false);
    AddPassword(verb, o);
    verb.add_option("--port", b.port,
                    "the converter's data port (its operation port); given, its settings are not read")
        ->check(CLI::Range(1, 65535));
}

// Shared by scan and find-speed. The ranges checked here are what lets ReadProbe narrow the
// numbers without a test of its own: the function is at most 43 and fits 8 bits, the register is
// at most 65535 and fits 16.
void AddProbe(CLI::App& verb, BusOptions& b) {
    verb.add_option("--slaves", b.slaves,
                    "slave addresses to ask: numbers and ranges, comma-separated (default 1-247)");
    verb.add_option("--function", b.function,
                    "the read-only request: 3 holding registers (default), 4 input registers, 17 report server ID, "
                    "43 read device identification")
        ->check(CLI::IsMember({3, 4, 17, 43}));
    verb.add_option("--register", b.address, "the first register read by 3 and 4 (default 0)")
        ->check(CLI::Range(0, 65535));
    // 125 registers is the most that a Modbus read reply can carry: 250 data bytes.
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
    // Tested before the terminal is looked at, so a script that gives --yes never stops at a
    // prompt, even when it runs in a terminal.
    if (yes) return true;
    // With a pipe or a file as input there is nobody to ask, and reading an answer would take a
    // line that was meant for something else. The verb is refused instead, with the option that
    // lets it through.
    if (!platform::IsTerminal(platform::StdStream::kIn)) {
        std::cerr << what
                  << " puts a second master on the bus, beside the site's own (a SCADA, a PLC): give --yes to confirm "
                     "it without a terminal\n";
        return false;
    }
    // The question goes to the error stream, so it stays visible and out of the results when
    // standard output is redirected.
    std::cerr << what
              << " puts a second master on the bus: a master already polling it may see collisions or time-outs "
                 "meanwhile. Go on? [y/N] ";
    std::string answer;
    // The end of the input counts as a no.
    if (!std::getline(std::cin, answer)) return false;
    // Only these three spellings go on. An empty line, "Y " with a blank or "Yes" refuses, in
    // keeping with the capital N of the prompt.
    return answer == "y" || answer == "Y" || answer == "yes";
}

// The probe the options describe; 0, or the exit code after a message.
int ReadProbe(const BusOptions& b, std::vector<std::uint8_t>& slaves, bus::Request& request) {
    // Without --slaves the caller's list stays as it is, which is empty for both callers; the
    // default range is not filled in here.
    if (!b.slaves.empty()) {
        std::string error;
        const auto list = bus::ParseSlaveList(b.slaves, error);
        if (!list) {
            std::cerr << "--slaves: " << error << '\n';
            return ops::kExitUsage;
        }
        slaves = *list;
    }
    // The casts lose nothing, because AddProbe has limited each number during parsing. The count
    // and register are stored for functions 17 and 43 too, although the help ties them to 3 and 4.
    request.function = static_cast<std::uint8_t>(b.function);
    request.address = static_cast<std::uint16_t>(b.address);
    request.count = static_cast<std::uint16_t>(b.count);
    return ops::kExitOk;
}

// target.port is set only for a port that was given; otherwise it keeps its default, which leaves
// the port to the converter's settings.
ops::BusTargetOptions BusTarget(const BusOptions& b) {
    ops::BusTargetOptions target;
    if (b.port != 0) target.port = b.port;
    return target;
}

// What a bus verb takes before it runs: the targets, and (unless the port
// is given) the passwords and the libraries that read the settings.
int OnBus(const Options& o, const BusOptions& b, bool configures, const std::function<int(Network&)>& run) {
    // A given port makes the settings unnecessary, so "bus scan --port 4001" needs neither a
    // password nor the libraries. A verb that changes settings needs both whatever the port, hence
    // the second test.
    if (b.port != 0 && !configures) {
        return OnNetwork(o, {&Network::ReadTargets}, run);
    }
    return OnNetwork(o, {&Network::ReadTargets, &Network::ReadPasswords, &Network::PrepareConfiguration}, run);
}

}  // namespace

// Registers the verbs and returns each with the function that main runs after parsing. By then
// this function has returned, so the option values live in shared pointers that the lambdas hold a
// copy of; `o` is held by reference and must outlive the returned verbs.
std::vector<Verb> BusVerbs(CLI::App& app, Options& o) {
    auto b = std::make_shared<BusOptions>();
    CLI::App* bus = app.add_subcommand(
        "bus", "Check the RS-485 bus behind converters through their data port: scan, send, monitor, find-speed");
    // "bus" alone does nothing: one of its verbs has to follow, or parsing fails and main returns
    // the usage exit code.
    bus->require_subcommand(1);
    std::vector<Verb> verbs;

    CLI::App* scan = bus->add_subcommand(
        "scan", "Ask each slave address a read-only Modbus RTU request and list who answers, how and how fast");
    scan->add_option("TARGET", o.targets, kTargetHelp)->required();
    AddBusTarget(*scan, o, *b);
    AddProbe(*scan, *b);
    AddJobs(*scan, o);
    verbs.push_back({scan, [&o, b] {
                         // Filled when the verb runs, not when it is registered, because the
                         // parser writes the option values only in between.
                         ops::BusScanOptions options;
                         // The probe is read before the question is asked, so a mistyped list is
                         // reported without bothering the user. A result other than 0 ends the
                         // verb with that code.
                         if (const int code = ReadProbe(*b, options.slaves, options.request)) return code;
                         options.target = BusTarget(*b);
                         options.timeoutMs = b->timeoutMs;
                         options.jobs = o.jobs;
                         // Asked before OnBus, so a refusal ends the verb before any target is
                         // contacted.
                         if (!ConfirmSecondMaster("bus scan", b->yes)) return ops::kExitUsage;
                         return OnBus(o, *b, false, [&](Network& network) {
                             return ops::RunBusScan(network.Context(), Console(), network.Targets(), options,
                                                    OutputFormat(o), gInterrupted);
                         });
                     }});

    // In this order: the --hex text, the --text text, the --crc flag and the milliseconds of
    // --wait. The std::get indexes below depend on it.
    auto send = std::make_shared<std::tuple<std::string, std::string, bool, int>>("", "", false, 1000);
    CLI::App* sendVerb = bus->add_subcommand(
        "send", "Send bytes to the bus as typed and print what comes back, with its time, in hex and as text");
    // One target only, since the bytes go to network.Targets().front().
    sendVerb->add_option("TARGET", o.targets, kTargetHelp)->required()->expected(1);
    AddBusTarget(*sendVerb, o, *b);
    auto* hex = sendVerb->add_option("--hex", std::get<0>(*send), "the bytes in hexadecimal (\"01 03 00 00 00 01\")");
    auto* text = sendVerb->add_option("--text", std::get<1>(*send), "the bytes as text");
    // Both options together are refused by the parser; neither of them is caught when the verb
    // runs.
    hex->excludes(text);
    sendVerb->add_flag("--crc", std::get<2>(*send), "append the Modbus CRC");
    sendVerb->add_option("--wait", std::get<3>(*send), "milliseconds to listen for what comes back (default 1000)")
        ->check(CLI::Range(1, 600000));
    verbs.push_back({sendVerb, [&o, b, send, hex, text] {
                         std::vector<std::uint8_t> bytes;
                         // count() tells whether the option was typed at all, which the string
                         // cannot: it is empty both when the option is missing and when it was
                         // given as "".
                         if (hex->count() != 0) {
                             std::string error;
                             const auto parsed = bus::ParseHexBytes(std::get<0>(*send), error);
                             if (!parsed) {
                                 std::cerr << "--hex: " << error << '\n';
                                 return ops::kExitUsage;
                             }
                             bytes = *parsed;
                         } else if (text->count() != 0) {
                             // The characters are sent as the program received them: a backslash
                             // and an n stay two bytes and do not become a line end.
                             bytes.assign(std::get<1>(*send).begin(), std::get<1>(*send).end());
                         } else {
                             std::cerr << "give the bytes to send with --hex or --text\n";
                             return ops::kExitUsage;
                         }
                         // The Modbus RTU CRC is two bytes, low byte first: 01 03 00 00 00 01 goes
                         // out as 01 03 00 00 00 01 84 0A.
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

    // 0 stands for listening without a time limit; --for cannot produce it, as its range starts at
    // 0.1.
    auto seconds = std::make_shared<double>(0);
    CLI::App* monitor =
        bus->add_subcommand("monitor", "Listen to the bus without sending, and print every chunk as it comes");
    monitor->add_option("TARGET", o.targets, kTargetHelp)->required()->expected(1);
    AddBusTarget(*monitor, o, *b);
    monitor->add_option("--for", *seconds, "seconds to listen (default: until Ctrl+C)")
        ->check(CLI::Range(0.1, 86400.0));
    // No confirmation here: listening puts no second master on the bus.
    verbs.push_back({monitor, [&o, b, seconds] {
                         return OnBus(o, *b, false, [&](Network& network) {
                             // Seconds become whole milliseconds: 0.1 gives 100, and the longest
                             // time, 86400, gives 86400000, which still fits 32 bits.
                             return ops::RunBusMonitor(network.Context(), Console(), network.Targets().front(),
                                                       BusTarget(*b), static_cast<std::uint32_t>(*seconds * 1000),
                                                       OutputFormat(o), gInterrupted);
                         });
                     }});

    // The text of --speeds and the --keep flag.
    auto speed = std::make_shared<std::pair<std::string, bool>>("", false);
    CLI::App* find = bus->add_subcommand(
        "find-speed",
        "Second generation: set each serial speed in turn (verified, restarted) until slaves answer; the "
        "converter's own speed is written back afterwards unless --keep");
    find->add_option("TARGET", o.targets, kTargetHelp)->required()->expected(1);
    // The options are added one by one rather than through AddBusTarget, because this verb has no
    // --port: it changes the converter's settings and so has to go through them. AddWait comes in
    // addition, for the restarts between the speeds.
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
                         // Without --speeds the list stays empty and the default speeds of the
                         // help are not filled in here.
                         if (!speed->first.empty()) {
                             std::stringstream list(speed->first);
                             std::string item;
                             // "9600,19200" gives two items. A comma at the end adds none, but two
                             // commas in a row give an empty item, which is refused below.
                             while (std::getline(list, item, ',')) {
                                 char* end = nullptr;
                                 // `end` has to reach the end of the item, so "9600x" and "9600 "
                                 // are refused, while blanks before the number are skipped by
                                 // strtoul. A number too large for the type comes back as the
                                 // largest value and fails the upper limit.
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
                         // `configures` is true: each speed is written to the converter, so the
                         // passwords and the libraries are needed.
                         return OnBus(o, *b, true, [&](Network& network) {
                             // Set only here, because the wait is known to the Network, which
                             // exists only inside this call.
                             options.answerWaitMs = network.WaitMs();
                             return ops::RunBusFindSpeed(network.Context(), Console(), network.Targets().front(),
                                                         options, OutputFormat(o), gInterrupted);
                         });
                     }});
    return verbs;
}

}  // namespace corvane::cli
