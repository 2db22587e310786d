#include "bus/modbus_rtu.h"

#include <algorithm>

namespace corvane::bus {
namespace {

// An RTU frame is at most 256 bytes: a reply whose length fields add up to
// more can never be one.
constexpr std::size_t kMaxFrame = 256;
// What a framer keeps of Received() and Extra(): enough to show what came,
// not a whole stream of noise from a bus that never stops talking.
constexpr std::size_t kMaxKept = 4096;

constexpr std::uint8_t kExceptionBit = 0x80;

std::uint16_t Word(std::uint8_t high, std::uint8_t low) { return static_cast<std::uint16_t>(high << 8 | low); }

void Append(std::vector<std::uint8_t>& to, std::span<const std::uint8_t> bytes) {
    const std::size_t room = kMaxKept - std::min(kMaxKept, to.size());
    to.insert(to.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
}

// The length of the reply to `request` that starts `frame`: nothing while
// the bytes so far cannot tell, 0 when they can never be that reply.
std::optional<std::size_t> ReplyLength(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> request) {
    if (request.size() < 2) return 0;
    if (frame.empty()) return std::nullopt;
    if (frame[0] != request[0]) return 0;
    if (frame.size() < 2) return std::nullopt;
    const std::uint8_t function = request[1];
    if ((function & kExceptionBit) == 0 && frame[1] == (function | kExceptionBit)) return 5;
    if (frame[1] != function) return 0;

    // A request cut short (a raw `send`) leaves the count unknown: then any
    // byte count the function can have goes.
    const std::optional<std::uint16_t> quantity =
        request.size() >= 6 ? std::optional<std::uint16_t>(Word(request[4], request[5])) : std::nullopt;
    auto counted = [&](auto rightCount) -> std::optional<std::size_t> {
        if (frame.size() < 3) return std::nullopt;
        const std::size_t count = frame[2];
        if (!rightCount(count) || 5 + count > kMaxFrame) return 0;
        return 5 + count;
    };
    switch (function) {
        case 1:
        case 2:  // coils and discrete inputs: a bit each, packed in bytes
            return counted(
                [&](std::size_t count) { return quantity ? count == (std::size_t{*quantity} + 7) / 8 : count > 0; });
        case kReadHoldingRegisters:
        case kReadInputRegisters:
            return counted([&](std::size_t count) {
                return quantity ? count == 2 * std::size_t{*quantity} : count > 0 && count % 2 == 0;
            });
        case kReportServerId:
            return counted([](std::size_t count) { return count > 0; });
        case 5:
        case 6:
        case 15:
        case 16:  // writes: the reply repeats the address and the value or the quantity
            return 8;
        case kEncapsulatedInterface: {
            if (request.size() < 3 || request[2] != kReadDeviceIdentification) return 0;
            if (frame.size() < 3) return std::nullopt;
            if (frame[2] != kReadDeviceIdentification) return 0;
            // Slave, 43, 14, read device id code, conformity level, more
            // follows, next object id, number of objects; then each object
            // as id, length, value.
            constexpr std::size_t kHeader = 8;
            if (frame.size() < kHeader) return std::nullopt;
            std::size_t at = kHeader;
            for (std::size_t object = 0; object < frame[kHeader - 1]; ++object) {
                if (frame.size() < at + 2) return std::nullopt;
                at += 2 + std::size_t{frame[at + 1]};
                if (at + 2 > kMaxFrame) return 0;
            }
            return at + 2;
        }
        default:
            return 0;
    }
}

// What the bytes so far say about the reply at their start.
struct Verdict {
    ResponseFramer::State state = ResponseFramer::State::kIncomplete;
    std::size_t length = 0;  // kComplete: the reply's bytes
};

// `length` is what ReplyLength says of `bytes`.
Verdict Judge(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> request,
              std::optional<std::size_t> length) {
    using State = ResponseFramer::State;
    if (!length) return {};
    if (*length == 0) return {State::kGarbled};
    if (bytes.size() < *length) return {};
    if (!DecodeReply(bytes.first(*length), request)) return {State::kGarbled};
    return {State::kComplete, *length};
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ':'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A slave address: decimal digits, 1 to 247.
std::optional<std::uint8_t> SlaveNumber(std::string_view text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < kFirstSlave || value > kLastSlave) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

}  // namespace

std::uint16_t Crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>(crc >> 1 ^ 0xA001) : crc >> 1;
    }
    return crc;
}

std::vector<std::uint8_t> WithCrc(std::vector<std::uint8_t> frame) {
    const std::uint16_t crc = Crc16(frame);
    frame.push_back(static_cast<std::uint8_t>(crc));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

bool CrcValid(std::span<const std::uint8_t> frame) {
    if (frame.size() < 4) return false;
    const std::uint16_t crc = Crc16(frame.first(frame.size() - 2));
    return frame[frame.size() - 2] == static_cast<std::uint8_t>(crc) &&
           frame[frame.size() - 1] == static_cast<std::uint8_t>(crc >> 8);
}

bool IsReadOnlyFunction(std::uint8_t function) {
    return function == kReadHoldingRegisters || function == kReadInputRegisters || function == kReportServerId ||
           function == kEncapsulatedInterface;
}

std::vector<std::uint8_t> BuildRequest(const Request& request) {
    switch (request.function) {
        case kReadHoldingRegisters:
        case kReadInputRegisters:
            return WithCrc({request.slave, request.function, static_cast<std::uint8_t>(request.address >> 8),
                            static_cast<std::uint8_t>(request.address), static_cast<std::uint8_t>(request.count >> 8),
                            static_cast<std::uint8_t>(request.count)});
        case kReportServerId:
            return WithCrc({request.slave, request.function});
        case kEncapsulatedInterface:
            // Read device id code 1: the basic objects (vendor, product
            // code, revision), which every device that knows the function has.
            return WithCrc({request.slave, request.function, kReadDeviceIdentification, 1, 0});
        default:
            return {};
    }
}

std::optional<Reply> DecodeReply(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> request) {
    if (!CrcValid(frame)) return std::nullopt;
    const std::optional<std::size_t> length = ReplyLength(frame, request);
    if (!length || *length != frame.size()) return std::nullopt;
    Reply reply;
    reply.slave = frame[0];
    reply.function = frame[1] & static_cast<std::uint8_t>(~kExceptionBit);
    if ((frame[1] & kExceptionBit) != 0) {
        reply.exception = frame[2];
        return reply;
    }
    switch (reply.function) {
        case kReadHoldingRegisters:
        case kReadInputRegisters:
            for (std::size_t at = 3; at + 2 < frame.size(); at += 2)
                reply.registers.push_back(Word(frame[at], frame[at + 1]));
            break;
        case kReportServerId:
            reply.serverId.assign(frame.begin() + 3, frame.end() - 2);
            break;
        case kEncapsulatedInterface:
            for (std::size_t at = 8; at + 2 < frame.size(); at += 2 + std::size_t{frame[at + 1]}) {
                const auto value = frame.subspan(at + 2, frame[at + 1]);
                reply.objects.emplace_back(frame[at], std::string(value.begin(), value.end()));
            }
            break;
        default:
            break;  // a write's or a bit read's reply: what it says is in its bytes
    }
    return reply;
}

ResponseFramer::ResponseFramer(std::vector<std::uint8_t> request) : request_(std::move(request)) {
    // Nothing that short is a request: no echo to look for.
    echoDecided_ = request_.size() < 2;
}

ResponseFramer::State ResponseFramer::Feed(std::span<const std::uint8_t> bytes) {
    // Byte by byte until the echo and the reply are settled, so that the
    // answer never depends on how the network cut the stream. That takes at
    // most the request's length and one frame.
    auto settled = [&] { return echoDecided_ && state_ != State::kIncomplete; };
    while (!bytes.empty() && !settled()) {
        const std::uint8_t b = bytes.front();
        bytes = bytes.subspan(1);
        if (echoDecided_) {
            received_.push_back(b);
        } else if (pending_.size() < request_.size()) {
            pending_.push_back(b);
            if (b != request_[pending_.size() - 1]) {
                // Not the echo: everything so far is the reply's start.
                echoDecided_ = true;
                received_ = std::move(pending_);
                pending_.clear();
            }
        } else {
            received_.push_back(b);
            if (state_ == State::kComplete) extra_.push_back(b);  // behind the copy taken for the reply
        }
        Decide();
    }
    if (state_ == State::kComplete) Append(extra_, bytes);
    Append(received_, bytes);
    if (settled()) {
        if (received_.size() > kMaxKept) received_.resize(kMaxKept);
        if (extra_.size() > kMaxKept) extra_.resize(kMaxKept);
    }
    return state_;
}

std::optional<std::size_t> ResponseFramer::ExpectedLength() const { return ReplyLength(received_, request_); }

void ResponseFramer::Decide() {
    if (echoDecided_) {
        if (state_ != State::kIncomplete) return;
        const Verdict verdict = Judge(received_, request_, ExpectedLength());
        state_ = verdict.state;
        if (state_ == State::kComplete) {
            frame_.assign(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(verdict.length));
            extra_.assign(received_.begin() + static_cast<std::ptrdiff_t>(verdict.length), received_.end());
            reply_ = DecodeReply(frame_, request_);
        }
        return;
    }
    if (pending_.size() < request_.size()) return;  // the echo's start, or the reply's

    // The whole request has come back. What follows it, if it is the echo,
    // is `after`; read without an echo, the reply starts with the copy.
    // While the copy itself is the reply (state kComplete), received_
    // holds it too.
    const bool copyIsReply = state_ == State::kComplete;
    const std::span<const std::uint8_t> after =
        std::span<const std::uint8_t>(received_).subspan(copyIsReply ? pending_.size() : 0);
    std::vector<std::uint8_t> whole = pending_;
    whole.insert(whole.end(), after.begin(), after.end());
    const Verdict behindEcho = Judge(after, request_, ReplyLength(after, request_));
    const Verdict asIs = Judge(whole, request_, ReplyLength(whole, request_));

    auto takeEcho = [&] {
        echoDecided_ = true;
        echoSeen_ = true;
        received_ = std::vector<std::uint8_t>(after.begin(), after.end());
        pending_.clear();
        frame_.clear();
        extra_.clear();
        reply_.reset();
        state_ = State::kIncomplete;
        Decide();
    };
    if (behindEcho.state == State::kComplete || asIs.state == State::kGarbled) {
        // A whole reply behind the copy, or a copy that cannot be the reply.
        takeEcho();
    } else if (behindEcho.state == State::kGarbled) {
        // What follows cannot be a reply of its own: the copy was the start
        // of the reply (or the reply, for a write that repeats its request).
        echoDecided_ = true;
        received_ = std::move(whole);
        pending_.clear();
        if (!copyIsReply) Decide();
    } else if (asIs.state == State::kComplete && !copyIsReply) {
        // A write's reply repeats its request: an exact copy with nothing
        // behind it is that reply. Should a whole reply still follow it,
        // the copy was the echo after all.
        state_ = State::kComplete;
        frame_.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(asIs.length));
        extra_.assign(whole.begin() + static_cast<std::ptrdiff_t>(asIs.length), whole.end());
        reply_ = DecodeReply(frame_, request_);
        received_ = std::move(whole);
    }
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text, std::string& error) {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    while (at < text.size()) {
        if (IsSeparator(text[at])) {
            ++at;
            continue;
        }
        // One group up to the next separator: an optional 0x, then pairs of digits.
        const std::size_t start = at;
        while (at < text.size() && !IsSeparator(text[at])) ++at;
        const std::string group = text.substr(start, at - start);
        const std::size_t prefix = group.size() > 1 && group[0] == '0' && (group[1] == 'x' || group[1] == 'X') ? 2 : 0;
        const std::string digits = group.substr(prefix);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return HexDigit(c) >= 0; })) {
            error = "\"" + group + "\" is not hexadecimal bytes such as 01 03 or 0x01,0x03";
            return std::nullopt;
        }
        if (digits.size() % 2 != 0) {
            error = "\"" + group + "\" has an odd number of digits: each byte is two";
            return std::nullopt;
        }
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(HexDigit(digits[i]) << 4 | HexDigit(digits[i + 1])));
        }
    }
    if (bytes.empty()) {
        error = "no bytes";
        return std::nullopt;
    }
    return bytes;
}

std::string HexText(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const std::uint8_t b : bytes) {
        if (!text.empty()) text.push_back(' ');
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

std::string PrintableText(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const std::uint8_t b : bytes) text.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.');
    return text;
}

std::optional<std::vector<std::uint8_t>> ParseSlaveList(const std::string& text, std::string& error) {
    bool wanted[kLastSlave + 1] = {};
    const std::string_view list(text);
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::string_view item = Trim(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
        start = comma == std::string_view::npos ? list.size() + 1 : comma + 1;
        if (item.empty()) {
            error = Trim(list).empty() ? "no slave address" : "an empty item in the slave list";
            return std::nullopt;
        }
        const std::size_t dash = item.find('-');
        const auto first = SlaveNumber(Trim(item.substr(0, dash)));
        const auto last = dash == std::string_view::npos ? first : SlaveNumber(Trim(item.substr(dash + 1)));
        if (!first || !last) {
            error = "\"" + std::string(item) + "\": not a slave address (" + std::to_string(kFirstSlave) + " to " +
                    std::to_string(kLastSlave) + ") or a range such as 1-10";
            return std::nullopt;
        }
        if (*last < *first) {
            error = "\"" + std::string(item) + "\": the range ends before it starts";
            return std::nullopt;
        }
        for (unsigned slave = *first; slave <= *last; ++slave) wanted[slave] = true;
    }
    std::vector<std::uint8_t> slaves;
    for (unsigned slave = kFirstSlave; slave <= kLastSlave; ++slave) {
        if (wanted[slave]) slaves.push_back(static_cast<std::uint8_t>(slave));
    }
    return slaves;
}

std::uint64_t WireTimeUs(std::size_t bytes, std::uint32_t baud) {
    if (baud == 0) return 0;
    // Rounded up: a wait that uses it must not end before the last bit.
    return (std::uint64_t{bytes} * 10 * 1000000 + baud - 1) / baud;
}

std::uint64_t FrameGapUs(std::uint32_t baud) {
    if (baud > 19200) return 1750;
    if (baud == 0) return 0;
    return (35ull * 1000000 + baud - 1) / baud;
}

}  // namespace corvane::bus
