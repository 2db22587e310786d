/*
 * Checks a serial bus through a converter's network data port: asks slaves in turn, sends one raw
 * frame, listens, or tries speeds until a slave answers. Scan, Exchange and Monitor each open a
 * session of their own over the caller's link and describe a lost connection through Ended.
 * FindSpeed runs Scan at one speed after another and writes the converter's speed in between, so
 * it has to deal with the old speed at the end. A cancel is reported as interrupted, not as a
 * failure.
 */
#include "bus/bus_check.h"

#include <algorithm>

namespace corvane::bus {
namespace {

// The longest reply a request can have, in bytes, for the wait.
std::size_t LongestReply(const Request& request) {
    // Register reads grow with the count: 10 registers make 5 + 20 = 25 bytes.
    switch (request.function) {
        case kReadHoldingRegisters:
        case kReadInputRegisters:
            return 5 + 2 * static_cast<std::size_t>(request.count);
        case kReportServerId:
        case kEncapsulatedInterface:
            return 256;  // a frame's most
        default:
            return 8;
    }
}

int WaitFor(const DataPort& port, std::size_t requestBytes, std::size_t replyBytes, int timeoutMs) {
    const std::uint64_t wireUs =
        WireTimeUs(requestBytes, port.baud) + WireTimeUs(replyBytes, port.baud) + 2 * FrameGapUs(port.baud);
    // Microseconds are rounded up to whole milliseconds, so 2001 becomes 3 and the wait is not cut
    // short; the pack timeout and the caller's own timeout come on top.
    return static_cast<int>((wireUs + 999) / 1000) + static_cast<int>(port.packTimeoutMs) + timeoutMs;
}

// What a connection that ended says about the port.
CheckFailure Ended(std::uint32_t atMs, bool anythingReceived, const std::string& error) {
    // An early end counts as closed at once only if no byte has come; after that the port was
    // plainly usable and the end is a drop, however early.
    if (!anythingReceived && atMs < kClosedAtOnceMs) {
        return {"closed_at_once",
                "the data port closed the connection as soon as it was opened: it takes one client at a time, and "
                "another (the site's master?) may hold it, or the converter's IP filter keeps this computer out"};
    }
    return {"dropped",
            "the converter closed the data connection (" + error +
                "): another client may have taken the data port, and the site's master may have lost it too"};
}

CheckFailure OpenFailure(BusSession::Status status, const DataPort& port, const std::string& error) {
    const std::string where = port.ip + ":" + std::to_string(port.port);
    switch (status) {
        case BusSession::Status::kRefused:
            return {"refused", "the data port " + where +
                                   " refused the connection: nothing listens there, or it takes one client at a "
                                   "time and another (the site's master?) holds it"};
        case BusSession::Status::kTimedOut:
            return {"timed_out", "the data port " + where + " did not accept a connection (" + error + ")"};
        default:
            return {"failed", "the data port " + where + ": " + error};
    }
}

// Connects `session` to the data port; false with `failure` set, or
// `interrupted`, when it did not connect.
bool OpenSession(BusSession& session, const DataPort& port, CheckFailure& failure, bool& interrupted) {
    std::string error;
    const BusSession::Status opened = session.Open(port.ip, port.port, kConnectTimeoutMs, error);
    // Cancelling leaves `failure` untouched, so callers can tell it from a port that did not
    // connect.
    if (opened == BusSession::Status::kCancelled) {
        interrupted = true;
        return false;
    }
    if (opened != BusSession::Status::kOk) {
        failure = OpenFailure(opened, port, error);
        return false;
    }
    return true;
}

}  // namespace

const char* SlaveStateName(SlaveState state) {
    switch (state) {
        case SlaveState::kAnswered:
            return "answered";
        case SlaveState::kException:
            return "exception";
        case SlaveState::kSilent:
            return "silent";
        case SlaveState::kGarbled:
            return "garbled";
    }
    return "silent";
}

int ReplyWaitMs(const DataPort& port, const Request& request, int timeoutMs) {
    return WaitFor(port, BuildRequest(request).size(), LongestReply(request), timeoutMs);
}

// Asks the slaves in the order given, on one connection, and finishes with one before asking the
// next. A silent slave gets a row too. Rows gathered before a cancel, a lost connection or a stop
// at the first answer stay in the result.
ScanResult Scan(BusLink& link, const DataPort& port, const ScanOptions& options,
                const std::function<void(const SlaveResult&)>& onSlave) {
    ScanResult result;
    BusSession session(link);
    std::string error;
    if (!OpenSession(session, port, result.failure, result.interrupted)) return result;
    // Kept across slaves, so an early close after one slave has spoken is reported as a drop.
    bool anythingReceived = false;
    for (const std::uint8_t slave : options.slaves) {
        if (link.cancelled()) {
            result.interrupted = true;
            break;
        }
        // A reply that came after its request's time belongs to nobody now.
        result.lateBytes += session.Drain();
        Request request = options.request;
        request.slave = slave;
        const std::vector<std::uint8_t> bytes = BuildRequest(request);
        if (!session.Send(bytes, error)) {
            result.failure = Ended(session.NowMs(), anythingReceived, error);
            break;
        }
        const std::uint32_t sentAt = session.NowMs();
        ResponseFramer framer(bytes);
        SlaveResult slaveResult;
        slaveResult.slave = slave;
        const BusSession::Status status = session.Receive(
            ReplyWaitMs(port, request, options.timeoutMs),
            [&](const Chunk& chunk) {
                anythingReceived = true;
                framer.Feed(chunk.bytes);
                // Overwritten by each chunk, so it ends as the time to the last one: sent at 100
                // with chunks at 130 and 142 gives 42.
                slaveResult.latencyMs = chunk.atMs - sentAt;
                return framer.state() == ResponseFramer::State::kComplete;
            },
            error);
        // The slave being waited for gets no row, even if some bytes had come.
        if (status == BusSession::Status::kCancelled) {
            result.interrupted = true;
            break;
        }
        slaveResult.bytes = framer.Received();
        // An exception is still a complete reply; bytes that did not make up a complete frame are
        // garbled, and no bytes are silence.
        if (framer.state() == ResponseFramer::State::kComplete) {
            slaveResult.reply = *framer.Result();
            slaveResult.state = slaveResult.reply.exception ? SlaveState::kException : SlaveState::kAnswered;
        } else if (!framer.Received().empty()) {
            slaveResult.state = SlaveState::kGarbled;
        } else {
            slaveResult.state = SlaveState::kSilent;
            slaveResult.latencyMs = 0;
        }
        if (status != BusSession::Status::kOk) {
            // The slave's row counts only when the bus said something before the end.
            if (slaveResult.state != SlaveState::kSilent) {
                result.slaves.push_back(slaveResult);
                if (onSlave) onSlave(slaveResult);
            }
            result.failure = Ended(session.NowMs(), anythingReceived, error);
            break;
        }
        result.slaves.push_back(slaveResult);
        if (onSlave) onSlave(slaveResult);
        // An exception stops the scan as an answer does, because a slave sent it; garbled bytes do
        // not show that one was understood.
        if (options.stopAtFirstAnswer && slaveResult.state != SlaveState::kSilent &&
            slaveResult.state != SlaveState::kGarbled) {
            break;
        }
    }
    result.elapsedMs = session.NowMs();
    return result;
}

// Sends one ready-made frame and records the chunks with times counted from the sending. The
// framer runs alongside and judges the bytes, but a complete reply does not end the wait.
ExchangeResult Exchange(BusLink& link, const DataPort& port, const std::vector<std::uint8_t>& bytes, int waitMs) {
    ExchangeResult result;
    BusSession session(link);
    std::string error;
    if (!OpenSession(session, port, result.failure, result.interrupted)) return result;
    if (!session.Send(bytes, error)) {
        result.failure = Ended(session.NowMs(), false, error);
        return result;
    }
    const std::uint32_t sentAt = session.NowMs();
    ResponseFramer framer(bytes);
    const BusSession::Status status = session.Receive(
        waitMs,
        [&](const Chunk& chunk) {
            // The copy is changed and moved away; the framer below still needs the bytes of the
            // original.
            Chunk relative = chunk;
            relative.atMs = chunk.atMs - sentAt;
            result.chunks.push_back(std::move(relative));
            framer.Feed(chunk.bytes);
            return false;  // everything that comes within the wait is shown
        },
        error);
    if (!result.chunks.empty()) {
        result.frameState = framer.state();
        if (framer.state() == ResponseFramer::State::kComplete) result.reply = framer.Result();
    }
    if (status == BusSession::Status::kCancelled) result.interrupted = true;
    if (status == BusSession::Status::kClosed || status == BusSession::Status::kFailed) {
        result.failure = Ended(session.NowMs(), !result.chunks.empty(), error);
    }
    return result;
}

// Listens without sending. Receive is called again with the time that remains until the duration
// is used up, so 5000 with 1200 gone waits 3800 more; a duration of 0 has no end and repeats waits
// of 3,600,000 ms, an hour each.
MonitorResult Monitor(BusLink& link, const DataPort& port, std::uint32_t durationMs,
                      const std::function<void(const Chunk&)>& onChunk) {
    MonitorResult result;
    BusSession session(link);
    std::string error;
    if (!OpenSession(session, port, result.failure, result.interrupted)) return result;
    // Without an end, listen in hours until the user stops it.
    constexpr int kForever = 3600 * 1000;
    for (;;) {
        const std::uint32_t now = session.NowMs();
        if (durationMs != 0 && now >= durationMs) break;
        const int wait = durationMs != 0 ? static_cast<int>(durationMs - now) : kForever;
        const BusSession::Status status = session.Receive(
            wait,
            [&](const Chunk& chunk) {
                ++result.chunks;
                result.bytes += chunk.bytes.size();
                if (onChunk) onChunk(chunk);
                return false;
            },
            error);
        if (status == BusSession::Status::kCancelled) {
            result.interrupted = true;
            break;
        }
        if (status != BusSession::Status::kOk) {
            result.failure = Ended(session.NowMs(), result.chunks != 0, error);
            break;
        }
    }
    return result;
}

const std::vector<std::uint32_t>& CommonSpeeds() {
    // Built on the first call and kept until the program ends, so the reference stays valid.
    static const std::vector<std::uint32_t> kSpeeds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    return kSpeeds;
}

// `port` is a copy whose baud follows the converter, because Scan derives its waits from it. The
// search stops at the first speed at which a slave answers or sends an exception. For a converter
// at 9600 with an answer at 19200, `keep` leaves it at 19200; without `keep`, 9600 is written
// back.
SpeedSearch FindSpeed(BusLink& link, DataPort port, SpeedWriter& writer, const SpeedOptions& options,
                      const std::function<void(const SpeedTrial&)>& onTrial) {
    SpeedSearch search;
    search.original = port.baud;
    search.finalBaud = port.baud;
    // The converter's own speed first: it needs no write.
    std::vector<std::uint32_t> order = options.speeds;
    // Moves that speed to the front and keeps the others in order: {1200, 2400, 9600} at 9600
    // becomes {9600, 1200, 2400}. A speed missing from the list is not added.
    if (const auto own = std::find(order.begin(), order.end(), port.baud); own != order.end()) {
        std::rotate(order.begin(), own, own + 1);
    }
    ScanOptions probe = options.probe;
    probe.stopAtFirstAnswer = true;
    for (const std::uint32_t baud : order) {
        if (link.cancelled()) {
            search.interrupted = true;
            break;
        }
        SpeedTrial trial;
        trial.baud = baud;
        if (baud != port.baud) {
            std::string error;
            // The writer gets the port with the speed from before this write; baud changes only
            // after success.
            if (!writer.SetSpeed(baud, port, error)) {
                trial.failure = {"write_failed", "the speed " + std::to_string(baud) + " could not be set: " + error};
                search.trials.push_back(trial);
                if (onTrial) onTrial(trial);
                // Where the converter stands is not known: it is set back.
                search.failure = trial.failure;
                // 0 marks the speed as unknown and, differing from the original speed, makes the
                // restore below run.
                search.finalBaud = 0;
                break;
            }
            port.baud = baud;
            search.finalBaud = baud;
        }
        const ScanResult scan = Scan(link, port, probe);
        for (const SlaveResult& slave : scan.slaves) {
            if (slave.state == SlaveState::kAnswered || slave.state == SlaveState::kException) {
                ++trial.answered;
                trial.answering.push_back(slave.slave);
            } else if (slave.state == SlaveState::kGarbled) {
                ++trial.garbled;
            } else {
                ++trial.silent;
            }
        }
        trial.failure = scan.failure;
        // Recorded before the tests below, so an interrupted or failed trial is in the list too.
        search.trials.push_back(trial);
        if (onTrial) onTrial(trial);
        if (scan.interrupted) {
            search.interrupted = true;
            break;
        }
        if (!scan.failure.empty()) {
            search.failure = scan.failure;
            break;
        }
        if (trial.answered > 0) {
            search.found = baud;
            break;
        }
    }
    const bool keepFound = options.keep && search.found && !search.interrupted;
    // Reached however the loop ended, after a cancel or a failure too, so an early exit does not
    // skip the restore. Nothing is written when the speed did not change.
    if (search.finalBaud != search.original && !keepFound) {
        std::string error;
        if (writer.SetSpeed(search.original, port, error)) {
            search.restored = true;
            search.finalBaud = search.original;
        } else {
            // Takes the place of a failure from the search itself; finalBaud stays at the last
            // speed set, or 0 when that is unknown.
            search.failure = {"restore_failed",
                              "the converter's speed " + std::to_string(search.original) + " could not be set back (" +
                                  (search.finalBaud != 0 ? "it is at " + std::to_string(search.finalBaud)
                                                         : std::string("its speed is unknown")) +
                                  "): " + error};
        }
    }
    return search;
}

}  // namespace corvane::bus
