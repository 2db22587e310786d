// corvane-cli's bus verbs: the RS-485 bus behind each converter, reached
// through its operation port. The converter is found as every verb finds
// it, its settings read for the data port, the IP filter and the serial
// speed (unless the port is given), then the check of src/bus runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bus/bus_check.h"
#include "ops/commands.h"

namespace corvane::ops {

// What every bus verb asks of its targets.
struct BusTargetOptions {
    // The data port to use; given, the converter's settings are not read
    // (no password needed), and its serial speed is taken as 9600.
    std::optional<int> port;
};

struct BusScanOptions {
    BusTargetOptions target;
    std::vector<std::uint8_t> slaves;  // default: 1 to 247
    bus::Request request;              // function, register, count
    int timeoutMs = bus::kDefaultReplyTimeoutMs;
    int jobs = kDefaultJobs;
};

// Each target's bus scanned (up to `jobs` at once): a row per slave asked,
// a summary line per converter on `err`. 0 when slaves answered behind
// every target; 1 when none answered behind one, or its check failed; 3
// when a target was not found; 130 after Ctrl+C (the rows so far printed).
int RunBusScan(Context& context, Streams streams, const std::vector<Target>& targets, const BusScanOptions& options,
               Format format, const std::atomic<bool>& interrupted);

// One raw exchange: `bytes` sent, and each chunk that came back within
// `waitMs` printed with its time, in hex and as text. 0 when anything came
// back, 1 when nothing did or the exchange failed.
int RunBusSend(Context& context, Streams streams, const Target& target, const BusTargetOptions& options,
               const std::vector<std::uint8_t>& bytes, int waitMs, Format format, const std::atomic<bool>& interrupted);

// Every chunk the bus sends within `durationMs` (0: until Ctrl+C), printed
// as it comes. 0 when the listening ran its time (or was stopped by
// Ctrl+C after it began: that is how it ends without --for), 1 when the
// connection failed.
int RunBusMonitor(Context& context, Streams streams, const Target& target, const BusTargetOptions& options,
                  std::uint32_t durationMs, Format format, const std::atomic<bool>& interrupted);

struct BusSpeedOptions {
    std::vector<std::uint32_t> speeds;  // default: bus::CommonSpeeds()
    std::vector<std::uint8_t> slaves;   // default: 1 to 247
    bus::Request request;
    int timeoutMs = bus::kDefaultReplyTimeoutMs;
    bool keep = false;
    std::uint32_t answerWaitMs = kDefaultAnswerWaitMs;
};

// The serial speed at which the bus's slaves answer, found by setting each
// speed on the converter (second generation only) with the verified write
// of `set`; the converter's own speed written back afterwards unless
// `keep` and one answered, and always when interrupted. A row per speed
// tried. 0 when a speed was found (and the converter left as promised), 1
// when none was or a write failed, 2 on the first generation, 3 when not
// found, 130 after Ctrl+C.
int RunBusFindSpeed(Context& context, Streams streams, const Target& target, const BusSpeedOptions& options,
                    Format format, const std::atomic<bool>& interrupted);

// "1-247" and the like as a list, for the options' defaults.
std::vector<std::uint8_t> AllSlaves();

}  // namespace corvane::ops
