// Modbus RTU as it crosses a converter's operation port: the CRC, the
// read-only requests a bus check sends, and the reading of what comes back.
// Pure functions and one small state machine; no sockets, no clock.
//
// A reply reaches us in whatever TCP segments the converter packed the
// serial bytes into: one frame split over several segments, or several
// frames (a late reply, a reply after our own echo) in one. The framer takes
// the bytes as they come and says, as soon as it can, whether they hold the
// reply to the request it was made for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace corvane::bus {

// CRC-16/Modbus (polynomial 0xA001 reflected, initial 0xFFFF) of `bytes`.
std::uint16_t Crc16(std::span<const std::uint8_t> bytes);

// `frame` with its CRC appended, low byte first, as it goes on the wire.
std::vector<std::uint8_t> WithCrc(std::vector<std::uint8_t> frame);

// True when `frame` is at least 4 bytes and ends in the CRC of the rest.
bool CrcValid(std::span<const std::uint8_t> frame);

// The function codes a bus check may send on its own: reads only.
inline constexpr std::uint8_t kReadHoldingRegisters = 3;
inline constexpr std::uint8_t kReadInputRegisters = 4;
inline constexpr std::uint8_t kReportServerId = 17;
inline constexpr std::uint8_t kEncapsulatedInterface = 43;  // MEI type 14: read device identification
inline constexpr std::uint8_t kReadDeviceIdentification = 14;

// True for 3, 4, 17 and 43 (with MEI type 14): the codes scan and
// find-speed may put on a bus that belongs to someone else.
bool IsReadOnlyFunction(std::uint8_t function);

inline constexpr std::uint8_t kFirstSlave = 1;
inline constexpr std::uint8_t kLastSlave = 247;

// One read-only request.
struct Request {
    std::uint8_t slave = 1;  // 1 to 247
    std::uint8_t function = kReadHoldingRegisters;
    std::uint16_t address = 0;  // 3 and 4: first register
    std::uint16_t count = 1;    // 3 and 4: 1 to 125 registers
};

// The request's bytes with their CRC: 3 and 4 as slave, function, address
// and count (big-endian); 17 as slave and function; 43 as slave, 43, 14,
// read device id code 1 (basic), object id 0. Other functions: empty.
std::vector<std::uint8_t> BuildRequest(const Request& request);

// What a valid reply said.
struct Reply {
    std::uint8_t slave = 0;
    std::uint8_t function = 0;              // without the exception bit
    std::optional<std::uint8_t> exception;  // the exception code of a reply with function | 0x80
    std::vector<std::uint16_t> registers;   // 3 and 4
    std::vector<std::uint8_t> serverId;     // 17: the bytes after the byte count, run indicator included
    // 43/14: the objects' ids and texts, in the order received (bytes as sent).
    std::vector<std::pair<std::uint8_t, std::string>> objects;
};

// The reply to one request, fed as the bytes arrive.
class ResponseFramer {
public:
    enum class State {
        kIncomplete,  // nothing yet, or the start of a frame that may still be the reply
        kComplete,    // Result() holds the reply; Extra() what followed it
        kGarbled,     // the bytes can no longer become the reply: wrong slave, wrong
                      // function, a bad CRC, a length the function cannot have
    };

    // For the reply to `request` (the bytes BuildRequest made for it, or
    // what `send` typed: besides the read-only codes, the replies of 1, 2, 5,
    // 6, 15 and 16 are known by their length; any other code's only reply
    // is its exception). Bytes that repeat the request exactly at the start
    // are the converter's or the bus's echo and are skipped. A write of 5 or
    // 6 is answered with a copy of itself: an exact copy is taken for the
    // reply (kComplete), and should a whole reply still follow it, the copy
    // was the echo and that reply takes its place.
    explicit ResponseFramer(std::vector<std::uint8_t> request);

    // Adds received bytes; returns the state after them, the same however
    // the bytes were cut into calls. Once complete or garbled, further bytes
    // only go to Extra() and Received(), each of which keeps its first 4096
    // bytes.
    State Feed(std::span<const std::uint8_t> bytes);
    State state() const { return state_; }

    // The reply (kComplete only).
    const std::optional<Reply>& Result() const { return reply_; }
    // The reply's own bytes, CRC included (kComplete only).
    const std::vector<std::uint8_t>& Frame() const { return frame_; }
    // Bytes received after the reply.
    const std::vector<std::uint8_t>& Extra() const { return extra_; }
    // Every byte received that is not the echo (for garbled replies: what
    // came, to show it). Bytes that may still be the echo are not in it yet.
    const std::vector<std::uint8_t>& Received() const { return received_; }
    // True when the echo of the request was seen and skipped.
    bool EchoSeen() const { return echoSeen_; }

private:
    // The length the frame at the start of `received_` will have, once
    // enough of it is there: nothing while that cannot be told yet, 0 when
    // it can never be the reply.
    std::optional<std::size_t> ExpectedLength() const;
    void Decide();

    std::vector<std::uint8_t> request_;
    std::vector<std::uint8_t> pending_;  // bytes that may still be the echo
    bool echoDecided_ = false;
    bool echoSeen_ = false;
    std::vector<std::uint8_t> received_;
    std::vector<std::uint8_t> frame_;
    std::vector<std::uint8_t> extra_;
    std::optional<Reply> reply_;
    State state_ = State::kIncomplete;
};

// A whole frame read as the reply to `request` (CRC checked); nothing when
// it is not one.
std::optional<Reply> DecodeReply(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> request);

// Hexadecimal bytes as typed by a user: pairs of hex digits, blanks, commas,
// colons and "0x" prefixes between them allowed ("01 03 00 00 00 01",
// "0103000000 01", "0x01,0x03"). Nothing, with `error` set, for anything
// else or for an odd digit.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text, std::string& error);

// "01 03 00 00" (upper case, one blank between).
std::string HexText(std::span<const std::uint8_t> bytes);

// The bytes as printable text: printable ASCII as is, every other byte as ".".
std::string PrintableText(std::span<const std::uint8_t> bytes);

// A list of slave addresses: numbers and ranges, comma-separated ("1-10,17,
// 247"), each 1 to 247; sorted, without repeats. Nothing, with `error`
// set, otherwise.
std::optional<std::vector<std::uint8_t>> ParseSlaveList(const std::string& text, std::string& error);

// The time a frame of `bytes` takes on a bus of `baud` bits a second, 8N1
// (ten bits a byte), in microseconds; and the silence of 3.5 characters
// that ends a frame (at least 1750 µs above 19200 baud, as the standard says).
std::uint64_t WireTimeUs(std::size_t bytes, std::uint32_t baud);
std::uint64_t FrameGapUs(std::uint32_t baud);

}  // namespace corvane::bus
