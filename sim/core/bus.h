// The RS-485 bus behind one simulated converter, without sockets: the
// converter's serial port, the Modbus RTU slaves and the talkers on the line,
// and the packing of what comes back into TCP segments. Time is passed in
// (microseconds since the bus started), so the whole model runs on explicit
// times; the socket shell (net/data_server.h) feeds it the bytes its data
// clients send and sends the segments it hands back.
//
// The timing model:
// - A byte takes 10 bit times on the line (8N1): WireTime(n, speed).
// - The converter puts the bytes from its clients on the line at its serial
//   speed, one chunk after the other (a chunk that arrives while the line is
//   still busy with the last one waits for it).
// - The slaves read at the bus speed (bus_baud): a request frame ends after
//   3.5 characters of silence at that speed (FrameGap); bytes that follow the
//   last ones sooner belong to the same frame.
// - A slave that a complete frame addresses starts its reply `delay_ms` after
//   the frame's last byte and sends it at the bus speed.
// - The converter packs what it receives into a TCP segment; the segment
//   leaves once the line has been silent for the packet time-out after its
//   last byte (pack_timeout; 0 is taken as 1 microsecond, so that bytes that
//   follow without a gap still join), or when it holds kSegmentCapacity bytes.
//   A request sent at t therefore comes back at
//     t + WireTime(request, converter speed) + delay + WireTime(reply, bus speed) + pack time-out.
//   (Advance hands a segment over at its due time, except one whose time-out
//   ends while a request is still being read and a reply to it could still
//   join the segment: that one waits, at most 3.5 characters, for the request's end.)
// - split_replies: each segment goes out as two, the second half kSplitPause
//   after the first. Segments leave in order: none before the one ahead of it.
//
// What the model leaves out: the converter does not hear its own bytes, the
// slaves hear only the converter (not each other's replies nor the talkers),
// and the converter's bytes and the devices' bytes do not disturb each other.
// The devices' bytes do: transmissions that overlap on the line collide, and
// the converter receives their bytes OR-ed, byte slot by byte slot (a slot is
// a character time at the bus speed, counted from the earliest start). Two
// slaves on one address with the same delay thus give the OR of their two
// replies (whose CRC fails unless the replies are the same).
//
// A converter whose serial speed differs from bus_baud misframes the line.
// The model does not decode that at the line level: the slaves still take the
// request as sent and the addressed ones answer, but every burst of bytes that
// reaches the converter from the bus (replies and talkers alike) is turned into
// a deterministic scramble of max(1, n * converter speed / bus speed) bytes
// (at most kMaxMisframedBytes), chosen so that no run of 4 to 256 bytes of
// what the converter receives on a misframed line ends in its own valid CRC:
// it never forms a valid frame.
//
// The slaves (address 1 to 247) answer functions 3 and 4 (read holding and
// input registers, 1 to 125 of them), 6 and 16 (write holding registers, 1 to
// 123 for 16), 17 (report server ID: byte count, the id text, run indicator
// 0xFF) and 43 with MEI type 14 (read device identification, read code 1:
// objects 0 vendor, 1 product code, 2 revision, from the requested object on;
// an unknown object id starts at 0). Registers that are not defined give
// exception 2, a quantity out of range, a request of the wrong length or
// another read code exception 3, any other function (or MEI type) exception 1.
// A frame with a bad CRC, shorter than 4 or longer than 256 bytes, or for
// another address is ignored. Address 0 (broadcast) is executed by every slave
// for the writes (6 and 16), without a reply, and ignored for the rest.
#pragma once

#include "sim/core/config.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane::sim {

using Micros = std::chrono::microseconds;
using BusBytes = std::vector<std::uint8_t>;

// The first generation's serial speed is fixed.
inline constexpr std::uint32_t kFirstGenerationSerialSpeed = 9600;
// The pause between the two halves of a split segment.
inline constexpr Micros kSplitPause{50'000};
// The converter's receive buffer: a segment leaves when it is full.
inline constexpr std::size_t kSegmentCapacity = 1024;
// The most bytes one misframed burst becomes.
inline constexpr std::size_t kMaxMisframedBytes = 1024;
// The longest Modbus RTU frame.
inline constexpr std::size_t kMaxFrameLength = 256;

// The converter's side of the line, from its running settings.
struct SerialPort {
    std::uint32_t speed = kFirstGenerationSerialSpeed;  // bits per second
    int pack_timeout_ms = 10;
    bool split_replies = false;
};

// The first generation runs at 9600 whatever its baud_rate says; the second
// at its baud_rate (a speed of 0, which a write may store, is taken as 1).
SerialPort SerialPortOf(const ConverterSettings& running);

// How long `bytes` bytes take on a line of `speed` bits per second (10 bits each).
Micros WireTime(std::size_t bytes, std::uint32_t speed);
// The silence that ends a frame: 3.5 characters at `speed`.
Micros FrameGap(std::uint32_t speed);

// CRC-16 of Modbus RTU (polynomial 0xA001 reflected, start 0xFFFF); a frame
// carries it low byte first.
std::uint16_t ModbusCrc(std::span<const std::uint8_t> bytes);
// At least 4 bytes whose last two are the CRC of the others.
bool HasValidCrc(std::span<const std::uint8_t> frame);

// What the converter hands its data clients: `bytes` as one TCP segment, due at `due`.
struct Segment {
    Micros due{0};
    BusBytes bytes;

    bool operator==(const Segment&) const = default;
};

class Bus {
public:
    // The slaves start with the registers of `bus`; talkers send their first
    // message one period after time 0.
    Bus(const BusSettings& bus, const SerialPort& port);

    // Bytes a data client sent, arriving at `now`: the converter puts them on the line.
    void Send(Micros now, std::span<const std::uint8_t> bytes);

    // Runs the bus up to `now` (never earlier than a previous call) and returns
    // the segments due by then, in order.
    std::vector<Segment> Advance(Micros now);

    // The next time Advance has something to do, later than the last call's
    // `now`; nothing while the bus is idle.
    std::optional<Micros> NextDue() const;

    // The converter restarts at `now` with `port`: whatever was on its way in
    // either direction is lost. The slaves keep their registers, the talkers their rhythm.
    void Restart(Micros now, const SerialPort& port);

    // What happened since the last call, for the log ("slave 1: function 3 answered").
    std::vector<std::string> TakeNotes();

    // A slave's holding registers as they are now (writes change them); `index` in the order of the sections.
    const std::vector<std::uint16_t>& Holding(std::size_t index) const { return slaves_[index].holding; }

private:
    // Bytes the devices put on the line, at the bus speed.
    struct Transmission {
        Micros start{0};
        Micros end{0};
        BusBytes bytes;
    };
    // Transmissions that overlap, as the converter receives them.
    struct Burst {
        Micros start{0};
        Micros end{0};
        std::size_t count = 0;  // how many of line_'s first transmissions it is made of
        bool full = false;      // it reached kSegmentCapacity characters and takes no more
    };
    // A window of what was received on a misframed line: the CRC of the bytes
    // from its start up to the one before the last, and up to the last.
    struct Window {
        std::uint16_t before_last = 0;
        std::uint16_t through_last = 0;
        std::size_t length = 0;
    };

    void CloseFrame();
    void Execute(const BusBytes& frame, Micros end);
    void Transmit(Micros start, BusBytes bytes);
    void Talk(Micros until);
    Burst FirstBurst() const;
    BusBytes Collide(const Burst& burst) const;
    BusBytes Misframe(const BusBytes& line_bytes);
    std::uint8_t AppendMisframed(std::uint8_t candidate);
    void Take(Micros horizon);
    void CloseSegment(Micros due);
    void Emit(Micros due, BusBytes bytes);
    Micros PackTime() const;

    std::vector<SlaveSettings> slaves_;
    std::vector<TalkerSettings> talkers_;
    std::uint32_t bus_speed_;
    SerialPort port_;
    Micros shortest_delay_{0};  // of the slaves' replies

    Micros last_now_{0};
    Micros transmitter_free_{0};  // when the converter's transmitter is done with what it has
    Micros run_start_{0};         // the start of its current run of chunks sent back to back
    std::size_t run_bytes_ = 0;   // and how many bytes that run holds
    BusBytes frame_;              // the request the slaves are reading (at most kMaxFrameLength + 1 bytes kept)
    bool frame_open_ = false;
    Micros frame_end_{0};
    std::vector<Transmission> line_;  // by start; taken off once received
    std::vector<Micros> next_talk_;   // by talker
    BusBytes segment_;                // received, not yet sent
    Micros segment_end_{0};           // when its last byte arrived
    std::deque<Segment> outputs_;     // due, in order
    Micros last_due_{0};              // of the last segment made
    std::deque<Window> windows_;      // the misframed bytes' last 255 starts, oldest first
    std::uint8_t last_misframed_ = 0;
    std::vector<std::string> notes_;
};

}  // namespace corvane::sim
