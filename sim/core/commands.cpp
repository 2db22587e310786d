/*
 * Plays the converter's side of its command and login connections without touching a socket.
 * Process buffers the bytes a client sends, lets the session's NextCommand take complete commands
 * out one at a time, applies the fault switches by command number, and returns Effects: timed
 * sends, closes, log lines and a restart flag for the caller to carry out. Logins and faults are
 * judged by the running settings, while reads and writes work on the stored ones;
 * ApplyStoredSettings then makes the stored settings the running ones. The sessions differ in
 * framing and cipher: text lines, optionally in scrambled packets, with an XTEA login, or AES-CBC
 * frames holding type-length-value items.
 */
#include "sim/core/commands.h"

#include "config/tea.h"  // the default login key: the system's setting, shared with the converters
#include "platform/crypto/aes_cbc.h"
#include "platform/net/sockets.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <type_traits>

namespace corvane::sim {
namespace {

constexpr std::string_view kCrLf = "\r\n";

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Accepts decimal digits alone: a sign, a space or an empty text gives nothing, while leading
// zeros pass ("0080" is 80). Ten digits at most keep the 64-bit sum from overflowing, and the
// range check on that sum comes before the cast, so the cast cannot cut off a value.
std::optional<std::uint32_t> ParseNumber(std::string_view text, std::uint32_t min, std::uint32_t max) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value < min || value > max) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Refuses control characters but lets bytes from 0x80 up pass. The cast matters where char is
// signed: without it those bytes would be negative and fail the comparison with 0x20. An empty
// text passes.
bool Printable8(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Gives -1 for a character that is no hex digit; callers must test for that before shifting the
// digit into a word.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The password as the 8-byte block both logins carry: its bytes, zero-filled.
std::array<std::uint8_t, 8> PasswordBlock(const std::string& password) {
    // A password of more than 8 bytes is cut to its first 8, and "abc" becomes 61 62 63 00 00 00
    // 00 00.
    std::array<std::uint8_t, 8> block{};
    for (std::size_t i = 0; i < block.size() && i < password.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(password[i]);
    }
    return block;
}

// Text bytes up to the first zero byte.
std::string UpToZero(std::span<const std::uint8_t> value) {
    std::string text;
    for (const std::uint8_t b : value) {
        if (b == 0) break;
        text.push_back(static_cast<char>(b));
    }
    return text;
}

// Four bytes are the most that fit: with more, the leading ones would be shifted out. The write
// items check their length before calling it. 01 F6 gives 502, and an empty value gives 0.
std::uint32_t BigEndian(std::span<const std::uint8_t> value) {
    std::uint32_t number = 0;
    for (const std::uint8_t b : value) number = number << 8 | b;
    return number;
}

// The first bytes of a first-generation reply line, garble_on's broken reply.
Bytes Garbled(const Bytes& line) {
    // The minimum keeps the end iterator inside a line shorter than kGarbledLineLength; such a
    // line comes back whole.
    return Bytes(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(std::min(line.size(), kGarbledLineLength)));
}

// Takes the next CR LF-ended line out of `buffer`; nothing while the line is
// incomplete. A line this long is no command: it is dropped rather than grown
// without end.
std::optional<std::string> TakeLine(Bytes& buffer) {
    // The search starts at the front of the buffer again on each call, so a CR and LF that arrive
    // in separate pieces are still found together.
    const auto end = std::search(buffer.begin(), buffer.end(), kCrLf.begin(), kCrLf.end());
    if (end == buffer.end()) {
        // The limit counts only while there is no line end: a longer line that arrives complete is
        // still taken.
        if (buffer.size() > 4096) buffer.clear();
        return std::nullopt;
    }
    std::string line(buffer.begin(), end);
    // The line has to be copied before this, because erasing invalidates `end`. The 2 skips the CR
    // LF itself.
    buffer.erase(buffer.begin(), end + 2);
    return line;
}

}  // namespace

// ---- shared by both generations: command numbers and the fault switches ----

CommandSession::CommandSession(const ConverterSettings& running, ConverterSettings& stored)
    : running_(running), stored_(stored) {}

// Keeps the bytes as they came. The first generation has its own Receive, which puts unpacked
// payloads into the same buffer_, so that its NextCommand sees plain lines either way.
void CommandSession::Receive(std::span<const std::uint8_t> received) {
    buffer_.insert(buffer_.end(), received.begin(), received.end());
}

// One call may bring part of a command or several at once: the loop runs until NextCommand finds
// no complete one, and the remainder stays buffered for the next call.
Effects CommandSession::Process(std::span<const std::uint8_t> received) {
    Receive(received);
    Effects effects;
    const CommandFaults& faults = running_.command_faults;
    for (;;) {
        // A silent command must change nothing: work on a copy and keep it
        // only when the command is answered.
        const ConverterSettings before = stored_;
        Answer answer;
        if (!NextCommand(answer)) break;
        // The count runs on from call to call, so the fault switches number the commands of the
        // session, not those of one call. Commands without a reply, such as a restart or an
        // undecipherable frame, take a number too.
        const int number = ++count_;
        if (faults.silent_on == number) {
            // The command has already run by now, so its writes are undone from the copy. Leaving
            // the loop round here also drops its restart request and skips a delay, split or close
            // set for the same number.
            stored_ = before;
            effects.commands.push_back(answer.log + "  [no reply: silent_on]");
            continue;
        }
        // Without the check for an empty reply, a command that gets no answer would be sent
        // garbled bytes.
        if (faults.garble_on == number && !answer.reply.empty()) {
            answer.reply = std::move(answer.garbled);
            answer.log += "  [garbled reply: garble_on]";
        }
        effects.commands.push_back(answer.log);
        if (answer.restart) effects.restart = true;
        // delay_on 0 delays the reply to every command, another number just that command's: with
        // delay_ms 200 and delay_on 3, only the third waits. A command without a reply adds no
        // delay, since the delay travels with the reply's step.
        const int delay =
            (faults.delay_ms > 0 && (faults.delay_on == 0 || faults.delay_on == number)) ? faults.delay_ms : 0;
        if (!answer.reply.empty()) {
            if (faults.split_on == number && answer.reply.size() >= 2) {
                // An odd length leaves the larger part for last: 11 bytes go out as 5 and 6. At
                // least 2 bytes are required so that neither part is empty. The reply's delay
                // stands on the first part, the split pause on the second.
                const auto half = static_cast<std::ptrdiff_t>(answer.reply.size() / 2);
                effects.steps.push_back({delay, Bytes(answer.reply.begin(), answer.reply.begin() + half), false});
                effects.steps.push_back({kSplitPauseMs, Bytes(answer.reply.begin() + half, answer.reply.end()), false});
            } else {
                effects.steps.push_back({delay, std::move(answer.reply), false});
            }
        }
        // Added after the reply's steps, so the reply goes out before the close; a command without
        // a reply closes the connection as well.
        if (faults.close_after == number) effects.steps.push_back({0, {}, true});
    }
    return effects;
}

// ---- first generation ----

FirstGenerationSession::FirstGenerationSession(const ConverterSettings& running, ConverterSettings& stored,
                                               const LoginKey& key, std::uint8_t scramble_byte)
    : CommandSession(running, stored), key_(key), scramble_(scramble_byte) {}

// The connection's first byte settles the transfer for good: '$', which opens a command line,
// means raw text, anything else scrambled packets. An empty piece must return first, as it has no
// byte to judge by.
void FirstGenerationSession::Receive(std::span<const std::uint8_t> received) {
    if (received.empty()) return;
    if (transfer_ == Transfer::kUnknown) transfer_ = received[0] == '$' ? Transfer::kRaw : Transfer::kFramed;
    if (transfer_ == Transfer::kRaw) {
        CommandSession::Receive(received);
        return;
    }
    // Unscrambled on arrival, because the loop below has to read the length byte. A packet that is
    // still incomplete waits in framed_.
    for (const std::uint8_t b : received) framed_.push_back(b ^ scramble_);
    // Packets: frame byte, payload length, payload; the payloads join into lines.
    while (framed_.size() >= 2 && framed_.size() >= 2u + framed_[1]) {
        // With a length byte of 6 the packet ends at index 8, after its two header bytes. The
        // payload is copied before the erase, which invalidates `end`. A command line may span
        // several packets, or one packet may hold several lines.
        const auto end = framed_.begin() + 2 + framed_[1];
        buffer_.insert(buffer_.end(), framed_.begin() + 2, end);
        framed_.erase(framed_.begin(), end);
    }
}

// True means that a line was taken, not that there is a reply: a restart returns true with an
// empty one. False ends the loop in Process.
bool FirstGenerationSession::NextCommand(Answer& answer) {
    const auto taken = TakeLine(buffer_);
    if (!taken) return false;
    const std::string& line = *taken;
    answer.log = Printable(line);
    const Bytes reply = ToBytes(Handle(line, answer));
    if (reply.empty()) return true;
    // A garbled reply is cut before it is packed: on a framed connection the
    // packet is whole, its line is not.
    const auto wire = [this](const Bytes& text) {
        if (transfer_ != Transfer::kFramed) return text;
        // The header is scrambled along with the text, mirroring what Receive undoes. "%LOGOK"
        // with its CR LF is 8 bytes, so the packet is 00 08 and the text, 10 bytes, each XORed
        // with scramble_.
        Bytes packet = {0x00, static_cast<std::uint8_t>(text.size())};
        packet.insert(packet.end(), text.begin(), text.end());
        for (std::uint8_t& b : packet) b ^= scramble_;
        return packet;
    };
    answer.reply = wire(reply);
    answer.garbled = wire(Garbled(reply));
    return true;
}

// The client sends its 8-byte password block XTEA-enciphered as 16 hex digits; this deciphers it
// and compares it with the block made from the running password. The wrong_password fault comes
// first, so it refuses logins even on an unprotected converter.
bool FirstGenerationSession::LoginAccepted(std::string_view enciphered) const {
    if (running_.command_faults.wrong_password) return false;
    if (!running_.password) return true;  // an unprotected converter lets everyone in
    if (enciphered.size() != 16) return false;
    std::uint32_t block[2] = {0, 0};
    for (std::size_t i = 0; i < 16; ++i) {
        const int digit = HexValue(enciphered[i]);
        if (digit < 0) return false;
        // Digits 0 to 7 fill the first word from its top down, digits 8 to 15 the second.
        block[i / 8] = block[i / 8] << 4 | static_cast<std::uint32_t>(digit);
    }
    XteaDecipher(key_, block);
    const auto expected = PasswordBlock(running_.password_text);
    for (std::size_t i = 0; i < 8; ++i) {
        // Takes the words apart again, highest byte first: byte 5 is in block[1], shifted right by
        // 16.
        if (static_cast<std::uint8_t>(block[i / 4] >> (24 - 8 * (i % 4))) != expected[i]) return false;
    }
    return true;
}

std::string FirstGenerationSession::Handle(const std::string& line, Answer& answer) {
    using platform::FormatIpv4;
    if (line.rfind("$LOG", 0) == 0) {
        return LoginAccepted(std::string_view(line).substr(4)) ? "%LOGOK\r\n" : "%LOGFAIL\r\n";
    }
    // Has to be matched before the line is split into three letters and a value, where it would
    // become "SYC" with the value "R" and get %ERR. The empty return means that no reply is sent.
    if (line == "$SYCR") {
        answer.restart = true;
        return {};
    }
    // A shorter line has no complete command, and substr(4) would throw on it. Exactly 4
    // characters are enough and leave an empty value.
    if (line.size() < 4 || line[0] != '$') return "%ERR\r\n";
    const std::string letters = line.substr(1, 3);
    const std::string value = line.substr(4);
    // Reads use the stored settings too, so a client reads back what it has just written before
    // ApplyStoredSettings makes it the running value.
    ConverterSettings& s = stored_;

    // Reads: the value of one setting.
    const auto read = [&](const std::string& v) { return "%" + letters + v + "\r\n"; };
    if (letters == "GBM") return read(s.model);
    if (letters == "GBV") return read(s.firmware);
    if (letters == "GBN") return read(s.name);
    if (letters == "GLC") return read(std::to_string(s.ip_mode));
    if (letters == "GLI") return read(FormatIpv4(s.address));
    if (letters == "GLN") return read(FormatIpv4(s.netmask));
    if (letters == "GLG") return read(FormatIpv4(s.gateway));
    if (letters == "GBC") return read(std::to_string(s.command_port));
    if (letters == "GVP") return read(std::to_string(s.listen_port));
    if (letters == "GOF") return read(s.filter ? "1" : "0");
    if (letters == "GOI") return read(FormatIpv4(s.filter_start) + ":" + FormatIpv4(s.filter_end));

    // Writes: validate, store, acknowledge.
    const auto address = [&](std::uint32_t& field) {
        // The field is assigned only after a successful parse, so a refused value leaves the
        // setting as it was; port and flag below work the same way.
        const auto parsed = ParseDottedAddress(value);
        if (parsed) field = *parsed;
        return parsed.has_value();
    };
    const auto port = [&](std::uint16_t& field) {
        // The range makes the cast to 16 bits lossless and refuses port 0.
        const auto parsed = ParseNumber(value, 1, 65535);
        if (parsed) field = static_cast<std::uint16_t>(*parsed);
        return parsed.has_value();
    };
    const auto flag = [&](auto& field) {
        const auto parsed = ParseNumber(value, 0, 1);
        // `field` is a reference here, so decltype gives a reference type; the cast needs the
        // plain type under it. This lets one lambda serve both ip_mode and filter.
        if (parsed) field = static_cast<std::remove_reference_t<decltype(field)>>(*parsed);
        return parsed.has_value();
    };
    static constexpr std::array<std::string_view, 10> kWrites = {"SBN", "SLC", "SLI", "SLN", "SLG",
                                                                 "SBC", "SVP", "SBP", "SOF", "SOI"};
    // Tells the two refusals apart: letters that are no command get %ERR, while a known write with
    // a bad value, or under refuse_writes, gets its own letters with FAIL.
    if (std::find(kWrites.begin(), kWrites.end(), letters) == kWrites.end()) return "%ERR\r\n";
    bool ok = false;
    if (!running_.command_faults.refuse_writes) {
        if (letters == "SBN") {
            ok = value.size() <= kMaxNameLength && Printable8(value);
            if (ok) s.name = value;
        } else if (letters == "SLC") {
            ok = flag(s.ip_mode);
        } else if (letters == "SLI") {
            ok = address(s.address);
        } else if (letters == "SLN") {
            ok = address(s.netmask);
        } else if (letters == "SLG") {
            ok = address(s.gateway);
        } else if (letters == "SBC") {
            ok = port(s.command_port);
        } else if (letters == "SVP") {
            ok = port(s.listen_port);
        } else if (letters == "SBP") {
            // A new password switches protection on; an empty one switches it off.
            ok = value.size() <= kMaxPasswordLength && Printable8(value);
            if (ok) {
                s.password_text = value;
                s.password = !value.empty();
            }
        } else if (letters == "SOF") {
            ok = flag(s.filter);
        } else if (letters == "SOI") {
            // Expects "start:end". Without a colon the first part is the whole value and the
            // second is missing, so the write fails. Both addresses must parse before either is
            // stored.
            const std::size_t colon = value.find(':');
            const auto start = ParseDottedAddress(std::string_view(value).substr(0, colon));
            const auto end = colon == std::string::npos ? std::nullopt
                                                        : ParseDottedAddress(std::string_view(value).substr(colon + 1));
            ok = start && end;
            if (ok) {
                s.filter_start = *start;
                s.filter_end = *end;
            }
        }
    }
    return "%" + letters + (ok ? "OK" : "FAIL") + "\r\n";
}

// Knows one command, $LOG, and answers any other line with %ERR. The password follows the four
// letters as plain text and is compared whole, not as an enciphered 8-byte block.
bool LoginPortSession::NextCommand(Answer& answer) {
    const auto taken = TakeLine(buffer_);
    if (!taken) return false;
    const std::string& line = *taken;
    answer.log = "login port: " + Printable(line);
    if (line.rfind("$LOG", 0) != 0) {
        answer.reply = ToBytes("%ERR\r\n");
        answer.garbled = Garbled(answer.reply);
        return true;
    }
    const bool accepted = !running_.command_faults.wrong_password &&
                          (!running_.password || line.substr(4) == running_.password_text);
    answer.reply = ToBytes(accepted ? "%LOGOK\r\n" : "%LOGFAIL\r\n");
    answer.garbled = Garbled(answer.reply);
    return true;
}

// ---- second generation ----

SecondGenerationSession::SecondGenerationSession(const ConverterSettings& running, ConverterSettings& stored,
                                                 const platform::Aes128Cbc& cipher)
    : CommandSession(running, stored), cipher_(cipher), random_(0x2545F491u ^ running.address) {}

// A frame is one byte, a two-byte length with the high byte first, and the ciphertext. The length
// counts the ciphertext alone: 00 10 means 16 bytes, 19 with the header. Nothing is taken until
// all of it has arrived.
bool SecondGenerationSession::NextCommand(Answer& answer) {
    if (buffer_.size() < 3) return false;
    const std::size_t length = std::size_t{buffer_[1]} << 8 | buffer_[2];
    if (buffer_.size() < 3 + length) return false;
    const Bytes ciphertext(buffer_.begin() + 3, buffer_.begin() + 3 + static_cast<std::ptrdiff_t>(length));
    // Removed before deciphering, so a frame that cannot be deciphered is used up and the next one
    // can be read.
    buffer_.erase(buffer_.begin(), buffer_.begin() + 3 + static_cast<std::ptrdiff_t>(length));

    const auto plain = cipher_.Decrypt(platform::AesBlock{}, ciphertext, platform::CipherPadding::kPkcs7);
    // At least 2 bytes must be there, since the size less 2 taken below would otherwise wrap round
    // to a huge length.
    if (!plain || plain->size() < 2) {
        answer.log = "undecipherable frame of " + std::to_string(length) + " bytes";
        return true;
    }
    // Skips the two leading bytes, the counterpart of those Frame puts before a reply. The span
    // points into `plain`, which has to outlive it.
    const std::span<const std::uint8_t> message(plain->data() + 2, plain->size() - 2);
    answer.log = Hex(message);
    const Bytes reply = Handle(message, answer);
    if (!reply.empty()) {
        answer.reply = Frame(reply);
        answer.garbled.assign(kGarbledFrame.begin(), kGarbledFrame.end());
    }
    return true;
}

// Two bytes from a xorshift generator go before the message. The initialization vector is the same
// for each frame, so these bytes are what makes equal messages encipher differently. The generator
// is seeded from a constant and the running address, so a simulation repeats exactly. The reply 81
// 00 01 01 becomes 6 bytes, is padded to 16 and leaves as a frame of 19.
Bytes SecondGenerationSession::Frame(const Bytes& message) {
    Bytes plain;
    for (int i = 0; i < 2; ++i) {
        random_ ^= random_ << 13;
        random_ ^= random_ >> 17;
        random_ ^= random_ << 5;
        plain.push_back(static_cast<std::uint8_t>(random_));
    }
    plain.insert(plain.end(), message.begin(), message.end());
    const auto ciphertext = cipher_.Encrypt(platform::AesBlock{}, plain, platform::CipherPadding::kPkcs7);
    // An empty frame counts as no reply, so Process sends nothing.
    if (!ciphertext) return {};
    Bytes frame = {2, static_cast<std::uint8_t>(ciphertext->size() >> 8), static_cast<std::uint8_t>(ciphertext->size())};
    frame.insert(frame.end(), ciphertext->begin(), ciphertext->end());
    return frame;
}

Bytes SecondGenerationSession::Handle(std::span<const std::uint8_t> message, Answer& answer) {
    if (message.empty()) return {};
    const std::uint8_t code = message[0];
    switch (code) {
        case 0x01: {
            bool accepted = !running_.command_faults.wrong_password;
            if (accepted && running_.password) {
                const auto expected = PasswordBlock(running_.password_text);
                // The password block starts after 3 header bytes, so 3 + 8 = 11 bytes are the
                // least that can be compared.
                accepted = message.size() >= 11 && std::equal(expected.begin(), expected.end(), message.begin() + 3);
            }
            // 1 means accepted here, while the reply to a write uses 0 for accepted. The 00 01
            // counts just the result byte, unlike the read reply's length field.
            return {0x81, 0x00, 0x01, static_cast<std::uint8_t>(accepted ? 1 : 0)};
        }
        case 0x05:
            return BuildReadReply(stored_);
        case 0x04: {
            const bool accepted = !running_.command_faults.refuse_writes && ApplyWriteMessage(message, stored_);
            // Under refuse_writes the message is not looked at, so nothing can be stored.
            return {0x84, 0x00, 0x01, static_cast<std::uint8_t>(accepted ? 0 : 1)};
        }
        case 0x02:
            answer.restart = true;
            return {};
        default:
            // An unknown code is answered, not ignored: 0x09 gets 89 00 01 01.
            return {static_cast<std::uint8_t>(code | 0x80), 0x00, 0x01, 0x01};
    }
}

// Lists the settings as items of type, length and value. The header's length is filled in last,
// when the size is known. The password text is not included, just whether protection is on.
Bytes BuildReadReply(const ConverterSettings& s) {
    Bytes reply = {0x85, 0x00, 0x00};
    const auto text = [&](std::uint8_t type, const std::string& value) {
        reply.push_back(type);
        reply.push_back(static_cast<std::uint8_t>(value.size()));
        reply.insert(reply.end(), value.begin(), value.end());
    };
    const auto number = [&](std::uint8_t type, std::uint32_t value, int size) {
        reply.push_back(type);
        reply.push_back(static_cast<std::uint8_t>(size));
        // Sends the highest byte first: port 502 as item 12 is 0C 02 01 F6.
        for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) reply.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    text(10, s.model);
    text(7, s.name);
    number(17, static_cast<std::uint32_t>(s.ip_mode), 1);
    number(2, s.address, 4);
    number(3, s.netmask, 4);
    number(4, s.gateway, 4);
    number(12, s.command_port, 2);
    number(14, s.listen_port, 2);
    number(15, s.baud_rate, 4);
    number(16, s.pack_timeout, 2);
    number(8, s.password ? 1 : 0, 1);
    number(19, s.filter ? 1 : 0, 1);
    number(20, s.filter_start, 4);
    number(21, s.filter_end, 4);
    // The length field carries the whole reply's length, header included.
    reply[1] = static_cast<std::uint8_t>(reply.size() >> 8);
    reply[2] = static_cast<std::uint8_t>(reply.size());
    return reply;
}

// All or nothing: the items are applied to a copy that replaces the settings after the last one
// has passed, so a bad item leaves them untouched. Setting one address takes 9 bytes: 04 00 07,
// then 02 04 and the four address bytes. A message with no items is accepted and changes nothing;
// of repeated items the last one counts.
bool ApplyWriteMessage(std::span<const std::uint8_t> message, ConverterSettings& settings) {
    // The length byte counts the whole message less two.
    if (message.size() < 3 || message[0] != 0x04 || message[1] != 0 || message[2] != message.size() - 2) return false;
    ConverterSettings next = settings;
    std::size_t offset = 3;
    while (offset < message.size()) {
        // Type and length must both be inside the message before they are read, and the value,
        // checked next, before subspan takes it.
        if (offset + 2 > message.size()) return false;
        const std::uint8_t type = message[offset];
        const std::size_t length = message[offset + 1];
        if (offset + 2 + length > message.size()) return false;
        const auto value = message.subspan(offset + 2, length);
        offset += 2 + length;
        const auto sized = [&](std::size_t size) { return length == size; };
        switch (type) {
            case 0:  // the closing zero bytes of a message with the baud rate
                if (!sized(0)) return false;
                break;
            case 2: case 3: case 4: case 20: case 21: {
                if (!sized(4)) return false;
                const std::uint32_t address = BigEndian(value);
                (type == 2 ? next.address : type == 3 ? next.netmask : type == 4 ? next.gateway
                 : type == 20 ? next.filter_start : next.filter_end) = address;
                break;
            }
            case 7: {
                // The name comes as a fixed field of 30 bytes filled with zeros, whereas the read
                // reply sends it at its actual length.
                if (!sized(30)) return false;
                const std::string name = UpToZero(value);
                if (!Printable8(name)) return false;
                next.name = name;
                break;
            }
            case 8: case 17: case 19:
                // The length is tested first, because value[0] does not exist in an empty item.
                if (!sized(1) || value[0] > 1) return false;
                if (type == 8) next.password = value[0] != 0;
                if (type == 17) next.ip_mode = value[0];
                if (type == 19) next.filter = value[0] != 0;
                break;
            case 12: case 14: {
                if (!sized(2) || BigEndian(value) == 0) return false;
                (type == 12 ? next.command_port : next.listen_port) = static_cast<std::uint16_t>(BigEndian(value));
                break;
            }
            case 15:
                if (!sized(4)) return false;
                // Any speed is stored, 0 included.
                next.baud_rate = BigEndian(value);
                break;
            case 16:
                if (!sized(2)) return false;
                next.pack_timeout = static_cast<std::uint16_t>(BigEndian(value));
                break;
            case 18: {
                if (!sized(8)) return false;
                const std::string password = UpToZero(value);
                if (!Printable8(password)) return false;
                // Sets the text alone; item 8 switches protection on or off. In the first
                // generation SBP does both at once.
                next.password_text = password;
                break;
            }
            default:
                return false;  // the model name (10) and unknown items are not writable
        }
    }
    settings = next;
    return true;
}

// The prefix length is worked out before the copy so that both sets of settings get it. A mask
// that yields no positive length keeps the previous prefix_length.
void ApplyStoredSettings(ConverterSettings& running, ConverterSettings& stored) {
    if (const int prefix = MaskPrefixLength(stored.netmask); prefix > 0) stored.prefix_length = prefix;
    running = stored;
}

// ---- the login cipher ----

LoginKey LoginKeySetting() {
    // The environment variable replaces the default key if it holds exactly 32 hex digits, 8 for
    // each of the four words. They are collected in a separate key, so one bad digit gives the
    // whole default and not a mixture.
    LoginKey key = config::kDefaultLoginKey;
    const char* text = std::getenv(config::kLoginKeyVariable);
    if (text == nullptr || std::string_view(text).size() != 32) return key;
    LoginKey parsed{};
    for (std::size_t i = 0; i < 32; ++i) {
        const int digit = HexValue(text[i]);
        if (digit < 0) return key;
        parsed[i / 8] = parsed[i / 8] << 4 | static_cast<std::uint32_t>(digit);
    }
    return parsed;
}

namespace {
constexpr std::uint32_t kDelta = 0x9E3779B9u;
}

// Standard XTEA over 32 rounds, relying on unsigned arithmetic that wraps at 32 bits. `sum` has to
// advance between the two halves of a round, as each half picks its key word from different bits
// of it.
void XteaEncipher(const LoginKey& key, std::uint32_t block[2]) {
    std::uint32_t v0 = block[0], v1 = block[1], sum = 0;
    for (int round = 0; round < 32; ++round) {
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        sum += kDelta;
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
    }
    block[0] = v0;
    block[1] = v1;
}

void XteaDecipher(const LoginKey& key, std::uint32_t block[2]) {
    // Starts from the sum XteaEncipher ends with; the product wraps to 0xC6EF3720. The rounds then
    // undo its steps in reverse, v1 before v0, until the sum is back at 0.
    std::uint32_t v0 = block[0], v1 = block[1], sum = kDelta * 32;
    for (int round = 0; round < 32; ++round) {
        v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        sum -= kDelta;
        v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
    }
    block[0] = v0;
    block[1] = v1;
}

// ---- log texts ----

std::string Printable(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // The backslash is escaped too, so that "\x" in a log text can only be an escape: a CR
        // shows as \x0D, a backslash as \x5C. Unlike Printable8, this also escapes bytes from 0x80
        // up.
        if (b < 0x20 || b >= 0x7F || c == '\\') {
            text += "\\x";
            text.push_back(kDigits[b >> 4]);
            text.push_back(kDigits[b & 0xF]);
        } else {
            text.push_back(c);
        }
    }
    return text;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : bytes) {
        // The space goes before each byte but the first, so the text has none at its end: "81 00
        // 01". No bytes give an empty text.
        if (!text.empty()) text.push_back(' ');
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0xF]);
    }
    return text;
}

}  // namespace corvane::sim
