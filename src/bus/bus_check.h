// The checks of the bus behind one converter: a scan of its slave
// addresses with read-only requests, one raw exchange, listening to a bus
// whose devices talk on their own, and the search for the bus's speed on a
// converter whose serial speed can be set. The command line and the window
// both run these; what they print or show is theirs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bus/bus_session.h"
#include "bus/modbus_rtu.h"

namespace corvane::bus {

// Where a converter carries its bus, and the serial settings that tell how
// long a frame takes on it.
struct DataPort {
    std::string ip;
    int port = 4001;
    // The converter's serial speed and packet time-out (milliseconds of
    // silence before it sends what the bus said). The first generation's
    // cannot be read: 9600 and 10, as it leaves the factory.
    std::uint32_t baud = 9600;
    std::uint32_t packTimeoutMs = 10;
};

inline constexpr int kConnectTimeoutMs = 3000;
// The wait for a reply beyond the time the request and the longest reply
// take on the wire and the converter's packet time-out.
inline constexpr int kDefaultReplyTimeoutMs = 100;
// A connection that the converter ends sooner than this after it was made,
// before anything came back, was refused: the port takes one client.
inline constexpr std::uint32_t kClosedAtOnceMs = 1000;

// Why a check could not be made or went on no further; empty `code` when it ran.
struct CheckFailure {
    std::string code;     // refused, timed_out, closed_at_once, dropped, failed
    std::string message;  // for the user
    bool empty() const { return code.empty(); }
};

enum class SlaveState { kAnswered, kException, kSilent, kGarbled };

// "answered", "exception", "silent", "garbled".
const char* SlaveStateName(SlaveState state);

struct SlaveResult {
    std::uint8_t slave = 0;
    SlaveState state = SlaveState::kSilent;
    std::uint32_t latencyMs = 0;      // from the request to the reply's last byte (answered, exception)
    Reply reply;                      // answered, exception
    std::vector<std::uint8_t> bytes;  // what came back, the echo left out
};

struct ScanOptions {
    std::vector<std::uint8_t> slaves;  // in the order asked
    Request request;                   // the function, register and count; the slave is each of `slaves`
    int timeoutMs = kDefaultReplyTimeoutMs;
    // Ends the scan at the first slave that answers with a valid frame.
    bool stopAtFirstAnswer = false;
};

struct ScanResult {
    std::vector<SlaveResult> slaves;  // those asked, in order
    CheckFailure failure;
    bool interrupted = false;
    std::size_t lateBytes = 0;    // bytes that came after their request's time and were thrown away
    std::uint32_t elapsedMs = 0;  // from the connection to the last slave's end
};

// How long to wait for the reply to `request` on `port`'s bus: the wire
// time of the request and of the longest reply it can have at the
// converter's speed, the packet time-out, and `timeoutMs`.
int ReplyWaitMs(const DataPort& port, const Request& request, int timeoutMs);

// Asks every slave of `options` over one connection. `onSlave` is told of
// each as it ends (the window's progress, the command line's partial rows).
ScanResult Scan(BusLink& link, const DataPort& port, const ScanOptions& options,
                const std::function<void(const SlaveResult&)>& onSlave = {});

// One raw exchange: `bytes` sent, then what came back within `waitMs`
// (each chunk's time counted from the send). When `request` is a Modbus
// frame the reply is also read as one (`reply`).
struct ExchangeResult {
    std::vector<Chunk> chunks;
    std::optional<ResponseFramer::State> frameState;  // when anything came back
    std::optional<Reply> reply;
    CheckFailure failure;
    bool interrupted = false;
};
ExchangeResult Exchange(BusLink& link, const DataPort& port, const std::vector<std::uint8_t>& bytes, int waitMs);

// Listens without sending for `durationMs` (0: until cancelled), each chunk
// handed to `onChunk` as it comes (its time counted from the start).
struct MonitorResult {
    std::size_t chunks = 0;
    std::size_t bytes = 0;
    CheckFailure failure;
    bool interrupted = false;
};
MonitorResult Monitor(BusLink& link, const DataPort& port, std::uint32_t durationMs,
                      const std::function<void(const Chunk&)>& onChunk);

// The serial speeds tried by default, slowest first.
const std::vector<std::uint32_t>& CommonSpeeds();

// Sets a converter's serial speed the way a configuration does: written,
// verified, the converter restarted and answering again. Where it answers
// afterwards comes back in `port` (its address and data port do not change,
// but the writer reads them again).
class SpeedWriter {
public:
    virtual ~SpeedWriter() = default;
    // False with `error` when the speed is not in effect afterwards.
    virtual bool SetSpeed(std::uint32_t baud, DataPort& port, std::string& error) = 0;
};

struct SpeedTrial {
    std::uint32_t baud = 0;
    std::size_t answered = 0;  // valid frames, exceptions included
    std::size_t garbled = 0;
    std::size_t silent = 0;
    std::vector<std::uint8_t> answering;  // the slaves that answered
    CheckFailure failure;                 // the speed could not be set or probed
};

struct SpeedSearch {
    std::vector<SpeedTrial> trials;
    std::optional<std::uint32_t> found;  // the speed at which slaves answered
    std::uint32_t original = 0;
    std::uint32_t finalBaud = 0;  // where the converter was left
    bool restored = false;        // the original speed was written back
    CheckFailure failure;         // the original could not be restored, or the first write failed
    bool interrupted = false;
};

struct SpeedOptions {
    std::vector<std::uint32_t> speeds;  // tried in this order; the converter's own first when listed
    ScanOptions probe;                  // the slaves asked at each speed (it stops at the first answer)
    bool keep = false;                  // leave the converter at the speed found
};

// Tries each speed until slaves answer with valid frames; then the original
// speed is written back unless `keep` and one answered. Interrupted (by
// `link.cancelled`), no further speed is tried and the original is written
// back all the same: the converter is never left at a speed that was not
// asked for.
SpeedSearch FindSpeed(BusLink& link, DataPort port, SpeedWriter& writer, const SpeedOptions& options,
                      const std::function<void(const SpeedTrial&)>& onTrial = {});

}  // namespace corvane::bus
