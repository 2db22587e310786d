// The command side of the simulated converters, without sockets: one session
// per TCP connection turns the bytes that arrived into the bytes to send back,
// when to send them, and what else happens (a restart, a closed connection).
//
// A converter has two sets of settings: the running ones (what discovery
// reports, where it listens, which password the login checks) and the stored
// ones (what reads report and writes change). A restart makes the stored
// settings the running ones (ApplyStoredSettings); the socket shell does that
// about a second after the restart command.
//
// First generation: ASCII lines "$" + three letters + value + CR LF, raw (the
// way the system always talks), or inside framed packets (frame byte, length,
// payload, every byte XORed with the scrambling byte) when the connection's
// first byte is not "$"; such a connection is answered in framed packets too
// (frame byte 0).
//   "$LOG\r\n" / "$LOG" + 16 hexadecimal digits of XTEA(password) + CR LF
//       -> "%LOGOK\r\n" or "%LOGFAIL\r\n"
//   the eleven reads "$GBM" ... "$GOI" -> "%" + the three letters + value + CR LF
//   the ten writes "$SBN" ... "$SOI" -> "%" + the three letters + "OK\r\n",
//       or + "FAIL\r\n" when the value is refused (and nothing changes)
//   "$SYCR\r\n" -> no reply, restart
//   anything else -> "%ERR\r\n"
// Second generation: cipher frames (frame byte, 16-bit big-endian ciphertext
// length, AES-128-CBC ciphertext with a zero IV and PKCS#7 padding of two
// random bytes + the message). Messages: code, 16-bit length, payload.
//   login 0x01 (8-byte password field) -> 0x81 0x00 0x01 status (1 accepted, 0 refused)
//   read 0x05 -> 0x85, the total length of the reply, then the items
//   write 0x04 (length byte = total length - 2, then items) -> 0x84 0x00 0x01
//       status (0 accepted, 1 refused); a write is taken or refused as a whole
//   restart 0x02 -> no reply, restart
//   any other code c -> c | 0x80, 0x00, 0x01, 0x01
//
// Fault switches (CommandFaults) pick commands by their number on the
// connection. A silent command (silent_on) is taken back whole: no reply, the
// stored settings as before, and a restart command does not restart. A
// garbled one (garble_on) takes effect, only its reply is broken.
#pragma once

#include "sim/core/config.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {
class Aes128Cbc;
}

namespace corvane::sim {

using Bytes = std::vector<std::uint8_t>;
using LoginKey = std::array<std::uint32_t, 4>;
using CipherKey = std::array<std::uint8_t, 16>;

// The pause between the two halves of a split reply.
inline constexpr int kSplitPauseMs = 200;
// The time a converter takes to restart.
inline constexpr int kRestartMs = 1000;
// How much of a first-generation reply garble_on lets through: "%", the three
// letters and one byte, so the line is neither whole nor ended.
inline constexpr std::size_t kGarbledLineLength = 5;
// What the second generation sends instead of a garbled reply: a frame in
// form only (frame byte 2, length 2), whose two bytes cannot be a ciphertext
// (AES works on blocks of 16).
inline constexpr std::array<std::uint8_t, 5> kGarbledFrame = {0x02, 0x00, 0x02, 0x5A, 0xA5};

// One thing for the shell to do, in order: wait `delay_ms` after the previous
// step, then send `bytes` (when any), then close the connection when `close`.
struct Step {
    int delay_ms = 0;
    Bytes bytes;
    bool close = false;
};

struct Effects {
    std::vector<Step> steps;
    // One line per command received, for the command log.
    std::vector<std::string> commands;
    // A restart was requested.
    bool restart = false;
};

class CommandSession {
public:
    virtual ~CommandSession() = default;
    // `running` and `stored` must outlive the session.
    CommandSession(const ConverterSettings& running, ConverterSettings& stored);
    CommandSession(const CommandSession&) = delete;
    CommandSession& operator=(const CommandSession&) = delete;

    // Every complete command in what has arrived so far (an incomplete one
    // waits for the rest), in order.
    Effects Process(std::span<const std::uint8_t> received);

    int commands_seen() const { return count_; }

protected:
    // Takes bytes that arrived; the default keeps them all in `buffer_`.
    virtual void Receive(std::span<const std::uint8_t> received);

    struct Answer {
        std::string log;     // the command as the log shows it
        Bytes reply;         // empty: no reply
        Bytes garbled;       // what goes out instead when garble_on picks this command
        bool restart = false;
    };
    // Takes the next complete command from the front of `buffer_`; false when
    // there is none yet.
    virtual bool NextCommand(Answer& answer) = 0;

    const ConverterSettings& running_;
    ConverterSettings& stored_;
    Bytes buffer_;

private:
    int count_ = 0;
};

class FirstGenerationSession final : public CommandSession {
public:
    FirstGenerationSession(const ConverterSettings& running, ConverterSettings& stored, const LoginKey& key,
                           std::uint8_t scramble_byte);

private:
    enum class Transfer { kUnknown, kRaw, kFramed };

    void Receive(std::span<const std::uint8_t> received) override;
    bool NextCommand(Answer& answer) override;
    std::string Handle(const std::string& line, Answer& answer);
    bool LoginAccepted(std::string_view enciphered) const;

    LoginKey key_;
    std::uint8_t scramble_;
    Transfer transfer_ = Transfer::kUnknown;
    Bytes framed_;  // unscrambled bytes of a packet not yet complete
};

// The first-generation login port: the transport library's own login
// connection, "$LOG" + the password in clear + CR LF, answered "%LOGOK\r\n" or
// "%LOGFAIL\r\n"; anything else "%ERR\r\n".
class LoginPortSession final : public CommandSession {
public:
    using CommandSession::CommandSession;

private:
    bool NextCommand(Answer& answer) override;
};

class SecondGenerationSession final : public CommandSession {
public:
    // `cipher` must outlive the session.
    SecondGenerationSession(const ConverterSettings& running, ConverterSettings& stored,
                            const platform::Aes128Cbc& cipher);

private:
    bool NextCommand(Answer& answer) override;
    Bytes Handle(std::span<const std::uint8_t> message, Answer& answer);
    Bytes Frame(const Bytes& message);

    const platform::Aes128Cbc& cipher_;
    std::uint32_t random_;
};

// The first-generation login key: the environment variable
// CORVANE_V1_LOGIN_KEY (32 hexadecimal digits, word 0 first) when it parses,
// else the system's default key.
LoginKey LoginKeySetting();

// XTEA, 32 cycles, one block.
void XteaEncipher(const LoginKey& key, std::uint32_t block[2]);
void XteaDecipher(const LoginKey& key, std::uint32_t block[2]);

// The second-generation read reply for `settings` (code 0x85).
Bytes BuildReadReply(const ConverterSettings& settings);

// Applies a second-generation write message to `settings`: false (and
// `settings` unchanged) when any part of it is refused.
bool ApplyWriteMessage(std::span<const std::uint8_t> message, ConverterSettings& settings);

// A restart: the stored settings become the running ones; the address's
// prefix length follows the stored netmask when it is a contiguous mask.
void ApplyStoredSettings(ConverterSettings& running, ConverterSettings& stored);

// "$GBM" for printable text; other bytes as \xNN.
std::string Printable(std::string_view bytes);
// "05 00 00"
std::string Hex(std::span<const std::uint8_t> bytes);

}  // namespace corvane::sim
