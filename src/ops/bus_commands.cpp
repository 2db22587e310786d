/*
 * Runs four checks on the serial bus behind a converter and turns each outcome into records on the
 * output, messages on the error stream and an exit code. Each command first goes through Reach,
 * which fills a BusTarget with the converter and its data port; only then is a link made with
 * LinkFor and handed to the bus functions. The scan takes several targets in parallel jobs and
 * reports them afterwards in target order, while the others handle one target. When Reach returns
 * false the callers read result.failure without testing it, so every failing path there has to
 * leave it set.
 */
#include "ops/bus_commands.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <sstream>

#include "ops/bus_target.h"
#include "ops/exit_codes.h"
#include "platform/net/tcp_client.h"

namespace corvane::ops {
namespace {

// A converter found, with where its bus is.
struct BusTarget {
    // Holds the failure when the converter was not reached; `found` can then be empty, which Who
    // and SlaveRecord allow for.
    ConverterResult result;
    bus::DataPort port;
    int generation = 1;
};

// The stop check holds `interrupted` by reference and reads it anew at every call, so a Ctrl+C in
// the middle of a check is seen. The flag must therefore outlive the link.
bus::BusLink LinkFor(SharedServices& shared, const std::atomic<bool>& interrupted) {
    return bus::BusLink{shared.clock, [] { return platform::CreateTcpClientSocket(); },
                        [&interrupted] { return interrupted.load(); }};
}

// The converter of `target`, and its data port: from its settings, or as
// given. False with `target.result.failure` set when it cannot be reached.
bool Reach(Context& context, const Target& target, const BusTargetOptions& options, BusTarget& out) {
    // Only the path with a given port keeps this text, since GetSettings below replaces the whole
    // result.
    out.result.target = target.text;
    if (options.port) {
        // A given port still needs the converter to be found, because its address and generation
        // come from there.
        if (!ResolveInto(context, target, out.result)) return false;
        out.port.ip = out.result.found->item.IpAddress;
        out.port.port = *options.port;
        out.generation = out.result.found->item.FirmwareGeneration();
        // Without settings these are the fixed values, whatever the converter is set to. The IP
        // filter is not looked at on this path either, as it too is part of the settings.
        out.port.baud = kFixedSerialSpeed;
        out.port.packTimeoutMs = kFixedPackTimeoutMs;
        return true;
    }
    out.result = GetSettings(context, target);
    // Settings can be missing without a recorded failure. One is made up for that case, because
    // the callers print its message and return its exit code.
    if (out.result.failure || !out.result.settings) {
        if (!out.result.failure) out.result.failure = Failure{kExitFailed, "read_failed", "the settings were not read"};
        return false;
    }
    const ConverterSettings& s = *out.result.settings;
    out.generation = s.generation;
    out.port = DataPortOf(*out.result.found, s);
    // Stops values such as 0 or 70000 before a connection is tried, and points the user to the
    // option that avoids reading the port.
    if (out.port.port < 1 || out.port.port > 65535) {
        out.result.failure = Failure{kExitFailed, "no_data_port",
                                     "the converter reports no usable operation port (" +
                                         std::to_string(out.port.port) + "); give one with --port"};
        return false;
    }
    // Comes after DataPortOf, which fills in port.ip. Telling the user about the filter here names
    // the cause before any connection is tried.
    if (const auto exclusion = FilterExclusionOf(context, s, out.port.ip)) {
        out.result.failure = Failure{kExitFailed, "ip_filter", "the converter " + FilterProblemText(*exclusion)};
        return false;
    }
    return true;
}

// Names the converter by MAC and address once found, otherwise by the text the target was given
// as.
std::string Who(const BusTarget& t) {
    if (!t.result.found) return t.result.target;
    return t.result.found->item.MacAddress + " (" + t.result.found->item.IpAddress + ")";
}

// The separator goes before each number but the first, when the text is still empty: 1, 2 and 17
// give "1, 2, 17". An empty list gives an empty text.
std::string SlaveList(const std::vector<std::uint8_t>& slaves) {
    std::string text;
    for (const std::uint8_t s : slaves) text += (text.empty() ? "" : ", ") + std::to_string(s);
    return text;
}

// The ids are object numbers of Modbus device identification. Null tells SlaveRecord to leave an
// object out of the record.
const char* IdentificationKey(std::uint8_t id) {
    switch (id) {
        case 0:
            return "vendor";
        case 1:
            return "product";
        case 2:
            return "revision";
        default:
            return nullptr;
    }
}

// Sets the same keys for each slave state, with null where there is no value, so that all rows
// have one shape. A silent slave gets a null latency and empty bytes; a garbled one keeps its
// latency and raw bytes but has no registers or server id.
Record SlaveRecord(const BusTarget& t, const bus::SlaveResult& slave) {
    Record r = Record::object();
    r["mac"] = t.result.found ? t.result.found->item.MacAddress : std::string();
    r["ip"] = t.port.ip;
    r["operation_port"] = t.port.port;
    r["slave"] = slave.slave;
    r["state"] = bus::SlaveStateName(slave.state);
    r["exception_code"] = slave.reply.exception ? Record(*slave.reply.exception) : Record(nullptr);
    // An exception counts as speaking, since a slave had to be there to send it. Its registers
    // still become null through the separate exception test below.
    const bool spoke = slave.state == bus::SlaveState::kAnswered || slave.state == bus::SlaveState::kException;
    r["latency_ms"] = slave.state == bus::SlaveState::kSilent ? Record(nullptr) : Record(slave.latencyMs);
    r["registers"] = spoke && !slave.reply.exception && !slave.reply.registers.empty() ? Record(slave.reply.registers)
                                                                                       : Record(nullptr);
    r["server_id"] =
        spoke && !slave.reply.serverId.empty() ? Record(bus::PrintableText(slave.reply.serverId)) : Record(nullptr);
    Record identification = Record::object();
    // Set to null beforehand so that the keys exist even when the slave sent no such object; the
    // loop overwrites those it finds.
    identification["vendor"] = nullptr;
    identification["product"] = nullptr;
    identification["revision"] = nullptr;
    for (const auto& [id, text] : slave.reply.objects) {
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        if (const char* key = IdentificationKey(id)) identification[key] = bus::PrintableText(bytes);
    }
    r["identification"] = identification;
    r["bytes"] = slave.state == bus::SlaveState::kSilent ? std::string() : bus::HexText(slave.bytes);
    return r;
}

// The three identification_ columns correspond to the keys SlaveRecord nests under
// "identification", so a key renamed or added there needs the same change here. The list is built
// at the first call and shared by reference afterwards.
const std::vector<std::string>& ScanColumns() {
    static const std::vector<std::string> kColumns = {"mac",
                                                      "ip",
                                                      "operation_port",
                                                      "slave",
                                                      "state",
                                                      "exception_code",
                                                      "latency_ms",
                                                      "registers",
                                                      "server_id",
                                                      "identification_vendor",
                                                      "identification_product",
                                                      "identification_revision",
                                                      "bytes"};
    return kColumns;
}

// Works in whole numbers, so nothing is rounded: 1250 splits into 1 and 250 and gives "1.250",
// while 5 gives "0.005" thanks to the padding. The largest 32-bit value takes 11 characters, well
// within the buffer.
std::string Seconds(std::uint32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%03u", ms / 1000, ms % 1000);
    return text;
}

// "3 slaves answered: 1, 2, 17; 4 garbled replies: check the baud rate".
std::string ScanSummary(const bus::ScanResult& scan) {
    // A slave that replied with an exception goes into both lists. If slave 1 answered and slave 5
    // sent an exception, the text starts "2 slaves answered: 1, 5; with an exception: 5".
    std::vector<std::uint8_t> answered;
    std::vector<std::uint8_t> exceptions;
    std::size_t garbled = 0;
    for (const bus::SlaveResult& s : scan.slaves) {
        if (s.state == bus::SlaveState::kAnswered || s.state == bus::SlaveState::kException)
            answered.push_back(s.slave);
        if (s.state == bus::SlaveState::kException) exceptions.push_back(s.slave);
        if (s.state == bus::SlaveState::kGarbled) ++garbled;
    }
    std::string text;
    if (answered.empty()) {
        text = "no slave answered of " + std::to_string(scan.slaves.size()) + " asked";
    } else {
        text = std::to_string(answered.size()) + (answered.size() == 1 ? " slave answered: " : " slaves answered: ") +
               SlaveList(answered);
    }
    if (!exceptions.empty()) text += "; with an exception: " + SlaveList(exceptions);
    if (garbled != 0) {
        text += "; " + std::to_string(garbled) + (garbled == 1 ? " garbled reply" : " garbled replies") +
                ": check the baud rate";
        // Good replies beside garbled ones make a wrong speed a less likely sole cause, so the
        // wiring is named as well. With no answer at all only the baud rate is suggested.
        if (!answered.empty()) text += " and the wiring (two slaves on one address, a missing terminator)";
    }
    if (scan.lateBytes != 0) text += "; " + std::to_string(scan.lateBytes) + " bytes came late: raise --timeout";
    text += " (" + std::to_string(scan.slaves.size()) + " asked in " + Seconds(scan.elapsedMs) + " s)";
    return text;
}

// Shared by the send and monitor commands, whose column lists must both match these keys. The time
// becomes text with three decimals, for example "0.120" for 120 ms.
Record ChunkRecord(const char* direction, std::uint32_t atMs, const std::vector<std::uint8_t>& bytes) {
    Record r = Record::object();
    r["direction"] = direction;
    r["time_s"] = Seconds(atMs);
    r["length"] = bytes.size();
    r["hex"] = bus::HexText(bytes);
    r["text"] = bus::PrintableText(bytes);
    return r;
}

// What a valid Modbus reply said, in a line.
std::string ReplyText(const bus::Reply& reply) {
    std::ostringstream text;
    // The casts make the stream print numbers, because it would print a byte-sized integer as a
    // character.
    text << "a Modbus reply from slave " << int(reply.slave) << ", function " << int(reply.function);
    // An exception takes precedence over registers; a reply with neither ends after the function
    // number.
    if (reply.exception) {
        text << ": exception " << int(*reply.exception);
    } else if (!reply.registers.empty()) {
        text << ": registers";
        for (const std::uint16_t r : reply.registers) text << ' ' << r;
    }
    return text.str();
}

}  // namespace

// The counter is an int rather than a byte, so the loop would still end if the last slave were
// 255, where a byte would wrap to 0.
std::vector<std::uint8_t> AllSlaves() {
    std::vector<std::uint8_t> slaves;
    for (int s = bus::kFirstSlave; s <= bus::kLastSlave; ++s) slaves.push_back(static_cast<std::uint8_t>(s));
    return slaves;
}

// Works in two phases: the jobs only fill outcomes, and rows, messages and the exit code are
// worked out once RunJobs has returned. That keeps the output of different converters from mixing.
int RunBusScan(Context& context, Streams streams, const std::vector<Target>& targets, const BusScanOptions& options,
               Format format, const std::atomic<bool>& interrupted) {
    std::mutex mutex;
    struct Outcome {
        BusTarget target;
        bus::ScanResult scan;
        bool reached = false;
    };
    // One slot per target, sized before the jobs start, so each job writes to its own index and
    // the report follows target order whatever order the jobs finish in. A slot still empty
    // afterwards marks a target whose job stored no outcome.
    std::vector<std::optional<Outcome>> outcomes(targets.size());
    // The line is shown only on a terminal and with more than one target.
    ProgressLine progress(streams.err, streams.errIsTerminal && targets.size() > 1, targets.size());
    RunJobs(context.shared, targets.size(), options.jobs, interrupted, [&](std::size_t i, Job& job) {
        Outcome outcome;
        outcome.reached = Reach(job.context(), targets[i], options.target, outcome.target);
        if (outcome.reached) {
            // Each job makes its own link, so parallel scans do not share one.
            bus::BusLink link = LinkFor(context.shared, interrupted);
            bus::ScanOptions scan;
            scan.slaves = options.slaves.empty() ? AllSlaves() : options.slaves;
            scan.request = options.request;
            scan.timeoutMs = options.timeoutMs;
            outcome.scan = bus::Scan(link, outcome.target.port, scan);
        }
        // Has to be worked out before the outcome is moved into its slot, as its contents are gone
        // from here after that.
        const bool failed = !outcome.reached || !outcome.scan.failure.empty();
        {
            std::lock_guard lock(mutex);
            outcomes[i] = std::move(outcome);
        }
        progress.Done(failed);
    });
    progress.End();

    std::vector<Record> records;
    int exitCode = kExitOk;
    // Keeps the first code other than success and ignores later ones. If the first target was not
    // found and the second failed its scan, the not-found code is returned.
    auto worst = [&exitCode](int code) {
        if (exitCode == kExitOk) exitCode = code;
    };
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!outcomes[i]) {
            worst(kExitInterrupted);
            continue;
        }
        const Outcome& o = *outcomes[i];
        if (!o.reached) {
            streams.err << targets[i].text << ": " << o.target.result.failure->message << '\n';
            worst(o.target.result.failure->exitCode);
            continue;
        }
        // Rows are taken before the failure is looked at, so the slaves already asked still appear
        // when a scan broke off.
        for (const bus::SlaveResult& slave : o.scan.slaves) records.push_back(SlaveRecord(o.target, slave));
        streams.err << Who(o.target) << ": " << ScanSummary(o.scan);
        if (o.scan.interrupted) streams.err << " (interrupted)";
        streams.err << '\n';
        if (!o.scan.failure.empty()) {
            streams.err << Who(o.target) << ": " << o.scan.failure.message << '\n';
            worst(kExitFailed);
            continue;
        }
        // Exceptions count as answers here, as in the summary. A bus where nobody answered fails
        // its target, unless the scan was interrupted, when the silence of the rest is not known.
        const bool anyAnswered = std::any_of(o.scan.slaves.begin(), o.scan.slaves.end(), [](const auto& s) {
            return s.state == bus::SlaveState::kAnswered || s.state == bus::SlaveState::kException;
        });
        if (!anyAnswered && !o.scan.interrupted) worst(kExitFailed);
    }
    // Replaces whatever code was gathered above, yet the rows collected so far are still written.
    if (interrupted.load()) exitCode = kExitInterrupted;
    WriteRecords(streams.out, format, records, ScanColumns());
    streams.out.flush();
    return exitCode;
}

// The records are written before the result is judged, so bytes received ahead of a failure or an
// interruption are still shown. After that a failure is considered first, then an interruption,
// then an empty reply.
int RunBusSend(Context& context, Streams streams, const Target& target, const BusTargetOptions& options,
               const std::vector<std::uint8_t>& bytes, int waitMs, Format format,
               const std::atomic<bool>& interrupted) {
    Job job(context.shared);  // the configuration models' context, for the settings' read
    BusTarget t;
    if (!Reach(job.context(), target, options, t)) {
        streams.err << target.text << ": " << t.result.failure->message << '\n';
        return t.result.failure->exitCode;
    }
    bus::BusLink link = LinkFor(context.shared, interrupted);
    const bus::ExchangeResult exchange = bus::Exchange(link, t.port, bytes, waitMs);
    std::vector<Record> records;
    // These codes are taken to mean that the exchange never got as far as sending, so no "sent"
    // row is written. With any other failure the row stays, at time 0.
    if (exchange.failure.code != "refused" && exchange.failure.code != "timed_out" &&
        exchange.failure.code != "failed") {
        records.push_back(ChunkRecord("sent", 0, bytes));
    }
    for (const bus::Chunk& chunk : exchange.chunks) records.push_back(ChunkRecord("received", chunk.atMs, chunk.bytes));
    WriteRecords(streams.out, format, records, {"direction", "time_s", "length", "hex", "text"});
    streams.out.flush();
    if (!exchange.failure.empty()) {
        streams.err << Who(t) << ": " << exchange.failure.message << '\n';
        // An interruption can arrive together with a failure; the message is printed, but the
        // interrupted code is the one returned.
        return exchange.interrupted ? kExitInterrupted : kExitFailed;
    }
    if (exchange.interrupted) return kExitInterrupted;
    if (exchange.chunks.empty()) {
        streams.err << Who(t) << ": nothing came back within " << waitMs << " ms\n";
        return kExitFailed;
    }
    // Bytes sent as a Modbus frame: say whether the reply is one.
    if (bus::CrcValid(bytes)) {
        // This only adds a message: something came back, so the command succeeds even if it is no
        // valid Modbus reply. Sent bytes without a valid CRC skip the check.
        if (exchange.reply) {
            streams.err << Who(t) << ": " << ReplyText(*exchange.reply) << '\n';
        } else {
            streams.err << Who(t)
                        << ": what came back is no valid Modbus reply to it (check the baud rate and the "
                           "wiring)\n";
        }
    }
    return kExitOk;
}

int RunBusMonitor(Context& context, Streams streams, const Target& target, const BusTargetOptions& options,
                  std::uint32_t durationMs, Format format, const std::atomic<bool>& interrupted) {
    Job job(context.shared);  // the configuration models' context, for the settings' read
    BusTarget t;
    if (!Reach(job.context(), target, options, t)) {
        streams.err << target.text << ": " << t.result.failure->message << '\n';
        return t.result.failure->exitCode;
    }
    // Goes to the error stream, so that the output holds nothing but records.
    streams.err << "listening to the bus of " << Who(t) << " at " << t.port.ip << ':' << t.port.port
                << (durationMs != 0 ? " for " + Seconds(durationMs) + " s" : std::string(" until Ctrl+C")) << '\n';
    // Rows are streamed instead of gathered as in the other commands, because a duration of 0 sets
    // no end and the user has to see chunks while listening.
    RecordStream out(streams.out, format, {"direction", "time_s", "length", "hex", "text"}, {0, 9, 6, 24});
    bus::BusLink link = LinkFor(context.shared, interrupted);
    const bus::MonitorResult monitor = bus::Monitor(link, t.port, durationMs, [&](const bus::Chunk& chunk) {
        out.Write(ChunkRecord("received", chunk.atMs, chunk.bytes));
    });
    // The stream is ended before the totals are printed, so the summary follows the last row.
    out.End();
    streams.err << Who(t) << ": " << monitor.chunks << (monitor.chunks == 1 ? " chunk, " : " chunks, ") << monitor.bytes
                << " bytes\n";
    // Tested before the interruption, so a failed connection is reported as a failure even if
    // Ctrl+C was pressed too.
    if (!monitor.failure.empty()) {
        streams.err << Who(t) << ": " << monitor.failure.message << '\n';
        return kExitFailed;
    }
    // Without --for, Ctrl+C is how listening ends.
    if (monitor.interrupted && durationMs != 0) return kExitInterrupted;
    return kExitOk;
}

namespace {

// Reads `found` without a test, so it may only be used for a converter that was reached. The
// answering slaves become one text such as "1, 17", not a list.
Record TrialRecord(const BusTarget& t, const bus::SpeedTrial& trial) {
    Record r = Record::object();
    r["mac"] = t.result.found->item.MacAddress;
    r["ip"] = t.port.ip;
    r["baud_rate"] = trial.baud;
    r["answered"] = trial.answered;
    r["garbled"] = trial.garbled;
    r["silent"] = trial.silent;
    r["slaves"] = SlaveList(trial.answering);
    r["error"] = trial.failure.message;
    return r;
}

}  // namespace

int RunBusFindSpeed(Context& context, Streams streams, const Target& target, const BusSpeedOptions& options,
                    Format format, const std::atomic<bool>& interrupted) {
    // A job's context: its waits end only when nobody waits any more (a
    // second Ctrl+C), so that the first Ctrl+C still lets the converter's
    // own speed be written back.
    Job job(context.shared);
    BusTarget t;
    // The empty options force the settings to be read, so that t.port.baud starts from the
    // converter's reported speed and the generation is the one in its settings.
    if (!Reach(job.context(), target, {}, t)) {
        streams.err << target.text << ": " << t.result.failure->message << '\n';
        return t.result.failure->exitCode;
    }
    if (t.generation == 1) {
        streams.err << Who(t) << ": a first-generation converter's serial speed is fixed: there is no speed to find\n";
        return kExitUsage;
    }
    bus::SpeedOptions speed;
    // Empty lists stand for the defaults: the common speeds here, and all slaves below.
    speed.speeds = options.speeds.empty() ? bus::CommonSpeeds() : options.speeds;
    speed.probe.slaves = options.slaves.empty() ? AllSlaves() : options.slaves;
    speed.probe.request = options.request;
    speed.probe.timeoutMs = options.timeoutMs;
    speed.keep = options.keep;
    // The writer works on the job's context while the link below follows `interrupted`, so the
    // first Ctrl+C stops the link's work but not a write of the speed.
    SetSpeedWriter writer(job.context(), *t.result.found, target.text, options.answerWaitMs, &streams.err);
    bus::BusLink link = LinkFor(context.shared, interrupted);
    std::vector<Record> records;
    // Called once for each trial reported: it prints the progress at once and keeps the row, and
    // the rows are written together after the search.
    const bus::SpeedSearch search = bus::FindSpeed(link, t.port, writer, speed, [&](const bus::SpeedTrial& trial) {
        streams.err << Who(t) << ": at " << trial.baud << " baud: ";
        if (!trial.failure.empty()) {
            streams.err << trial.failure.message << '\n';
        } else if (trial.answered != 0) {
            streams.err << trial.answered << " answered (" << SlaveList(trial.answering) << ")\n";
        } else {
            streams.err << "no slave answered"
                        << (trial.garbled ? ", " + std::to_string(trial.garbled) + " garbled" : "") << '\n';
        }
        records.push_back(TrialRecord(t, trial));
    });
    WriteRecords(streams.out, format, records,
                 {"mac", "ip", "baud_rate", "answered", "garbled", "silent", "slaves", "error"});
    streams.out.flush();
    if (search.found) {
        streams.err << Who(t) << ": the bus answers at " << *search.found << " baud";
    } else {
        streams.err << Who(t) << ": no speed tried made a slave answer";
    }
    // At most one of these three endings is printed. With an own speed of 9600 and an answer at
    // 19200, a restored converter is "back at 9600", and one kept at the new speed "was left at
    // 19200". If the answer came at 9600 and nothing had to be restored, it "stays at 9600".
    if (search.restored) streams.err << "; the converter is back at " << search.original << " baud";
    if (!search.restored && search.finalBaud == search.original)
        streams.err << "; the converter stays at " << search.original << " baud";
    // The last comparison keeps this from being printed on top of "stays at" when the speed found
    // is the converter's own.
    if (search.found && search.finalBaud == *search.found && search.finalBaud != search.original)
        streams.err << "; the converter was left at " << *search.found << " baud (--keep)";
    streams.err << '\n';
    if (!search.failure.empty()) {
        streams.err << Who(t) << ": " << search.failure.message << '\n';
        return search.interrupted ? kExitInterrupted : kExitFailed;
    }
    // An interrupted search returns this code even when a speed was found before it stopped.
    if (search.interrupted || interrupted.load()) return kExitInterrupted;
    return search.found ? kExitOk : kExitFailed;
}

}  // namespace corvane::ops
