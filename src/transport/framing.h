// Byte layouts on the wire of both library generations, without sockets, so
// that they can be tested and fuzzed on their own. The simulated converters
// (sim/) build and parse the same layouts with code of their own, on purpose:
// the tests hold each side against the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/crypto/aes_cbc.h"

namespace corvane::transport {

// ---- First generation --------------------------------------------------

// Largest payload of one write, in both generations.
inline constexpr std::size_t kMaxPayload = 255;

// Exclusive-or of every byte with the scrambling byte; its own inverse.
void Scramble(std::span<std::uint8_t> bytes, std::uint8_t key);

// frameByte, count, payload - all scrambled. `payload` holds at most 255 bytes.
std::vector<std::uint8_t> BuildFramedPacket(std::uint8_t frameByte, std::span<const std::uint8_t> payload,
                                            std::uint8_t key);

// "$LOG" + password + "\r\n".
std::vector<std::uint8_t> BuildLoginLine(std::string_view password);

inline constexpr std::string_view kLoginAccepted = "%LOGOK";
inline constexpr std::string_view kLoginRefused = "%LOGFAIL";

// True when `chunk` holds at least 8 bytes and begins with "%LOGFAIL".
bool StartsWithLoginRefusal(std::span<const std::uint8_t> chunk);

// ---- Second generation -------------------------------------------------

inline constexpr std::size_t kCipherFrameHeader = 3;  // frame byte, length high, length low
inline constexpr std::size_t kLeadBytes = 2;          // random bytes ahead of the payload
inline constexpr platform::AesBlock kZeroIv{};

// Ciphertext length L for a payload of `count` bytes: 16 * ((count + 2) / 16) + 16.
constexpr std::size_t CipherLength(std::size_t count) { return 16 * ((count + kLeadBytes) / 16) + 16; }

// frameByte, L (big-endian), AES-128-CBC(zero IV, PKCS#7) of lead + payload.
// Nothing when the cipher fails or the payload is longer than 255 bytes.
std::optional<std::vector<std::uint8_t>> BuildCipherFrame(const platform::Aes128Cbc& cipher, std::uint8_t frameByte,
                                                          std::span<const std::uint8_t> payload,
                                                          const std::array<std::uint8_t, kLeadBytes>& lead);

// The payload under one frame's ciphertext, without its lead bytes. Nothing
// for a length that is 0 or not a multiple of 16, bad padding, or a plaintext
// shorter than the lead bytes.
std::optional<std::vector<std::uint8_t>> DecryptFrameBody(const platform::Aes128Cbc& cipher,
                                                          std::span<const std::uint8_t> ciphertext);

// Reassembles cipher frames from the bytes of a stream, however they were cut
// into reads.
class CipherFrameAssembler {
public:
    struct Result {
        std::size_t frames = 0;     // complete frames taken, malformed ones included
        std::size_t malformed = 0;  // frames dropped because they did not decrypt
    };

    void Append(std::span<const std::uint8_t> bytes);

    // Takes every complete frame from the front of the buffer and appends the
    // payload of each well-formed one to `out`, in order.
    Result Drain(const platform::Aes128Cbc& cipher, std::vector<std::uint8_t>& out);

    // Bytes of an incomplete frame still waiting for the rest.
    std::size_t Buffered() const { return buffer_.size(); }

private:
    std::vector<std::uint8_t> buffer_;
};

}  // namespace corvane::transport
