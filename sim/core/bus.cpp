/*
 * Simulates a Modbus serial line and the converter port attached to it, on a clock that the caller
 * supplies with each call. Send times the outgoing bytes and gathers them into a frame, which a
 * long enough silence closes. Execute then checks the frame, lets the addressed slaves act on it
 * and puts their replies on line_, where the talkers' unasked messages also go. Advance turns
 * whatever is complete on line_ into bursts, packs these into segments and hands out the segments
 * that are due. NextDue tells the caller when to call Advance again. Restart drops everything
 * under way but keeps the slaves' registers.
 */
#include "sim/core/bus.h"

#include <algorithm>
#include <array>

namespace corvane::sim {
namespace {

constexpr std::uint8_t kExceptionBit = 0x80;
constexpr std::uint8_t kIllegalFunction = 1;
constexpr std::uint8_t kIllegalDataAddress = 2;
constexpr std::uint8_t kIllegalDataValue = 3;
constexpr std::uint8_t kMeiDeviceIdentification = 14;
constexpr std::uint8_t kReadBasicIdentification = 1;
constexpr std::uint8_t kConformityBasic = 0x01;
constexpr std::uint8_t kRunIndicatorOn = 0xFF;

// Takes one byte into the reflected CRC-16 of Modbus, low bit first. ModbusCrc runs it over a
// whole frame, while AppendMisframed carries many such sums forward one byte at a time.
std::uint16_t CrcStep(std::uint16_t crc, std::uint8_t byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
    return crc;
}

// Reads bytes[at] and bytes[at + 1] without a check, so callers test the length first.
std::uint16_t BigEndian16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void PushBigEndian16(BusBytes& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

// The high bit marks a refusal: function 3 comes back as 0x83, followed by the code. Execute looks
// at that bit to tell an exception from an answer.
BusBytes Exception(std::uint8_t function, std::uint8_t code) {
    return {static_cast<std::uint8_t>(function | kExceptionBit), code};
}

BusBytes ReadRegisters(std::uint8_t function, const std::vector<std::uint16_t>& registers,
                       std::span<const std::uint8_t> pdu) {
    // Function code, two bytes of start and two of quantity make exactly five.
    if (pdu.size() != 5) return Exception(function, kIllegalDataValue);
    const std::size_t start = BigEndian16(pdu, 1);
    const std::size_t quantity = BigEndian16(pdu, 3);
    // At most 125 registers give 250 data bytes, which still fit the one-byte count in the reply.
    if (quantity < 1 || quantity > 125) return Exception(function, kIllegalDataValue);
    // The sum is taken in std::size_t and cannot wrap. With 100 registers, start 98 and quantity 3
    // give 101 and are refused, while quantity 2 just fits.
    if (start + quantity > registers.size()) return Exception(function, kIllegalDataAddress);
    BusBytes reply = {function, static_cast<std::uint8_t>(2 * quantity)};
    for (std::size_t i = start; i < start + quantity; ++i) PushBigEndian16(reply, registers[i]);
    return reply;
}

BusBytes WriteRegister(std::vector<std::uint16_t>& holding, std::span<const std::uint8_t> pdu) {
    constexpr std::uint8_t kFunction = 6;
    if (pdu.size() != 5) return Exception(kFunction, kIllegalDataValue);
    const std::size_t address = BigEndian16(pdu, 1);
    if (address >= holding.size()) return Exception(kFunction, kIllegalDataAddress);
    holding[address] = BigEndian16(pdu, 3);
    return BusBytes(pdu.begin(), pdu.end());  // the request, echoed
}

BusBytes WriteRegisters(std::vector<std::uint16_t>& holding, std::span<const std::uint8_t> pdu) {
    constexpr std::uint8_t kFunction = 16;
    // Has to come before pdu[5] is read. The exact length can only be checked once that byte count
    // is known.
    if (pdu.size() < 6) return Exception(kFunction, kIllegalDataValue);
    const std::size_t start = BigEndian16(pdu, 1);
    const std::size_t quantity = BigEndian16(pdu, 3);
    const std::size_t count = pdu[5];
    // Two registers need a count of 4 and a pdu of 10 bytes. All checks come before the first
    // write, so a refused request leaves the registers untouched.
    if (quantity < 1 || quantity > 123 || count != 2 * quantity || pdu.size() != 6 + count) {
        return Exception(kFunction, kIllegalDataValue);
    }
    if (start + quantity > holding.size()) return Exception(kFunction, kIllegalDataAddress);
    for (std::size_t i = 0; i < quantity; ++i) holding[start + i] = BigEndian16(pdu, 6 + 2 * i);
    BusBytes reply = {kFunction};
    PushBigEndian16(reply, static_cast<std::uint32_t>(start));
    PushBigEndian16(reply, static_cast<std::uint32_t>(quantity));
    return reply;
}

BusBytes ReportServerId(const SlaveSettings& slave, std::span<const std::uint8_t> pdu) {
    constexpr std::uint8_t kFunction = 17;
    if (pdu.size() != 1) return Exception(kFunction, kIllegalDataValue);
    // The count covers the run indicator as well as the id: a four-byte id gives 5.
    BusBytes reply = {kFunction, static_cast<std::uint8_t>(slave.server_id.size() + 1)};
    reply.insert(reply.end(), slave.server_id.begin(), slave.server_id.end());
    reply.push_back(kRunIndicatorOn);
    return reply;
}

BusBytes ReadDeviceIdentification(const SlaveSettings& slave, std::span<const std::uint8_t> pdu) {
    constexpr std::uint8_t kFunction = 43;
    // Tested before the length, so that another MEI type is answered as an unknown function
    // whatever its size. A pdu of one byte has no type to test and falls to the length check
    // below.
    if (pdu.size() >= 2 && pdu[1] != kMeiDeviceIdentification) return Exception(kFunction, kIllegalFunction);
    if (pdu.size() != 4 || pdu[2] != kReadBasicIdentification) return Exception(kFunction, kIllegalDataValue);
    // The position in this array is the object id sent in the reply, so the order matters.
    const std::array<const std::string*, 3> objects = {&slave.vendor, &slave.product, &slave.revision};
    // Object 1 yields product and revision, two objects. Object 7 does not exist and yields all
    // three.
    const std::size_t first = pdu[3] < objects.size() ? pdu[3] : 0;  // an unknown object: from the first on
    BusBytes reply = {kFunction,
                      kMeiDeviceIdentification,
                      kReadBasicIdentification,
                      kConformityBasic,
                      0x00,  // no more follows
                      0x00,  // next object id
                      static_cast<std::uint8_t>(objects.size() - first)};
    for (std::size_t id = first; id < objects.size(); ++id) {
        reply.push_back(static_cast<std::uint8_t>(id));
        reply.push_back(static_cast<std::uint8_t>(objects[id]->size()));
        reply.insert(reply.end(), objects[id]->begin(), objects[id]->end());
    }
    return reply;
}

// The reply to a request (function code and data, no address, no CRC); the
// writes change `slave`'s registers.
BusBytes Answer(SlaveSettings& slave, std::span<const std::uint8_t> pdu) {
    // The pdu must not be empty. Execute ensures this by passing on only frames of four bytes or
    // more, of which address and CRC take three.
    switch (const std::uint8_t function = pdu[0]) {
        case 3:
            return ReadRegisters(function, slave.holding, pdu);
        case 4:
            return ReadRegisters(function, slave.input, pdu);
        case 6:
            return WriteRegister(slave.holding, pdu);
        case 16:
            return WriteRegisters(slave.holding, pdu);
        case 17:
            return ReportServerId(slave, pdu);
        case 43:
            return ReadDeviceIdentification(slave, pdu);
        default:
            return Exception(function, kIllegalFunction);
    }
}

// 64 well-mixed bits from `state`, which moves on (splitmix64).
std::uint64_t NextRandom(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

SerialPort SerialPortOf(const ConverterSettings& running) {
    SerialPort port;
    // A configured rate of zero becomes 1, so that the port has a usable speed.
    port.speed = running.generation == Generation::kFirst ? kFirstGenerationSerialSpeed
                                                          : std::max<std::uint32_t>(running.baud_rate, 1);
    port.pack_timeout_ms = running.pack_timeout;
    port.split_replies = running.split_replies;
    return port;
}

// Counts ten bit times for each byte and rounds down to whole microseconds: 8 bytes at 9600 take
// 80,000,000 / 9600 = 8333.
Micros WireTime(std::size_t bytes, std::uint32_t speed) {
    return Micros(static_cast<std::int64_t>(bytes * 10'000'000ull / std::max<std::uint32_t>(speed, 1)));
}

// The silence that ends a frame, three and a half characters of ten bits: 3645 microseconds at
// 9600.
Micros FrameGap(std::uint32_t speed) { return Micros(35'000'000 / std::max<std::uint32_t>(speed, 1)); }

std::uint16_t ModbusCrc(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) crc = CrcStep(crc, byte);
    return crc;
}

bool HasValidCrc(std::span<const std::uint8_t> frame) {
    // Address, function code and two CRC bytes are the least a frame can have.
    if (frame.size() < 4) return false;
    const std::uint16_t crc = ModbusCrc(frame.first(frame.size() - 2));
    // The CRC travels low byte first, unlike the registers, which go high byte first.
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

Bus::Bus(const BusSettings& bus, const SerialPort& port)
    : slaves_(bus.slaves), talkers_(bus.talkers), bus_speed_(bus.baud), port_(port) {
    // Each talker first speaks after one whole period, not at time zero.
    for (const TalkerSettings& talker : talkers_) next_talk_.push_back(Micros(talker.every_ms * 1000ll));
    // Without slaves no request is ever answered.
    shortest_delay_ = Micros::max() / 2;
    for (const SlaveSettings& slave : slaves_)
        shortest_delay_ = std::min(shortest_delay_, Micros(slave.delay_ms * 1000ll));
}

void Bus::Send(Micros now, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    // Bytes sent while earlier ones are still leaving queue up behind them, and a time earlier
    // than one already seen counts as that later time.
    const Micros start = std::max({now, last_now_, transmitter_free_});
    // Chunks sent back to back are timed as one run, so that their wire
    // times do not each lose their fraction of a microsecond.
    if (start != transmitter_free_ || run_bytes_ == 0) {
        run_start_ = start;
        run_bytes_ = 0;
    }
    // The end is worked out from the start of the run. At 115200 ten single bytes end after 868
    // microseconds, where ten separately rounded times of 86 would give 860.
    run_bytes_ += bytes.size();
    const Micros end = run_start_ + WireTime(run_bytes_, port_.speed);
    transmitter_free_ = end;
    // Must run before the new bytes are added and frame_end_ moves, because the old frame is
    // executed with its own bytes and its own end. The silence is measured at the bus speed,
    // although the sending was timed at the port's.
    if (frame_open_ && start - frame_end_ >= FrameGap(bus_speed_)) CloseFrame();
    if (!frame_open_) {
        frame_.clear();
        frame_open_ = true;
    }
    // One byte more than a frame can hold tells an overlong frame.
    const std::size_t room = kMaxFrameLength + 1 - std::min(frame_.size(), kMaxFrameLength + 1);
    frame_.insert(frame_.end(), bytes.begin(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
    // Moves on even when the bytes themselves were dropped for lack of room, so an overlong frame
    // still lasts until the line falls silent.
    frame_end_ = end;
}

std::vector<Segment> Bus::Advance(Micros now) {
    last_now_ = std::max(last_now_, now);
    now = last_now_;
    // Replies and talkers' messages have to be on line_ before Take runs, as Take treats
    // everything before its horizon as known.
    if (frame_open_ && frame_end_ + FrameGap(bus_speed_) <= now) CloseFrame();
    Talk(now);
    // A request still being read may yet be answered, from its last byte and
    // the shortest reply delay on: what comes later is not known before then.
    Take(frame_open_ ? std::min(now, frame_end_ + shortest_delay_) : now);
    std::vector<Segment> due;
    while (!outputs_.empty() && outputs_.front().due <= now) {
        due.push_back(std::move(outputs_.front()));
        outputs_.pop_front();
    }
    return due;
}

// Gives the earliest moment after last_now_ at which Advance may have something to do, or nothing
// when no event is pending. Times already passed are left out, so a caller that sleeps until the
// result always moves forward.
std::optional<Micros> Bus::NextDue() const {
    std::optional<Micros> next;
    const auto consider = [&](Micros when) {
        if (when > last_now_ && (!next || when < *next)) next = when;
    };
    if (frame_open_) consider(frame_end_ + FrameGap(bus_speed_));
    if (!outputs_.empty()) consider(outputs_.front().due);
    if (!segment_.empty()) consider(segment_end_ + PackTime());
    if (!line_.empty()) consider(FirstBurst().end);
    for (std::size_t i = 0; i < talkers_.size(); ++i) {
        // The end of the message counts, not its start, since it cannot be received before it is
        // complete.
        consider(next_talk_[i] + WireTime(talkers_[i].message.size(), bus_speed_));
    }
    return next;
}

void Bus::Restart(Micros now, const SerialPort& port) {
    last_now_ = std::max(last_now_, now);
    port_ = port;
    transmitter_free_ = last_now_;
    run_bytes_ = 0;
    frame_.clear();
    frame_open_ = false;
    line_.clear();
    segment_.clear();
    outputs_.clear();
    last_due_ = last_now_;
    windows_.clear();
    // What the talkers sent meanwhile is lost with the rest.
    for (std::size_t i = 0; i < talkers_.size(); ++i) {
        const Micros period(talkers_[i].every_ms * 1000ll);
        // Steps to the first turn strictly after now and keeps the talker's rhythm. With a period
        // of 100 ms, a turn at 250 and now at 480, (230 / 100 + 1) * 100 = 300 is added, giving
        // 550.
        if (next_talk_[i] <= last_now_) next_talk_[i] += ((last_now_ - next_talk_[i]) / period + 1) * period;
    }
}

std::vector<std::string> Bus::TakeNotes() {
    std::vector<std::string> notes;
    // The swap leaves notes_ empty, so each note is handed out once.
    notes.swap(notes_);
    return notes;
}

void Bus::CloseFrame() {
    frame_open_ = false;
    Execute(frame_, frame_end_);
}

// Runs a closed frame. Damaged frames and wrong addresses get a note but no reply, as on a real
// line, where the master simply times out.
void Bus::Execute(const BusBytes& frame, Micros end) {
    if (frame.size() < 4 || frame.size() > kMaxFrameLength) {
        notes_.push_back(
            "a frame of " +
            std::string(frame.size() > kMaxFrameLength ? "more than 256" : "only " + std::to_string(frame.size())) +
            " bytes: ignored");
        return;
    }
    if (!HasValidCrc(frame)) {
        notes_.push_back("a frame of " + std::to_string(frame.size()) + " bytes with a bad CRC: ignored");
        return;
    }
    const std::uint8_t address = frame[0];
    const std::span<const std::uint8_t> pdu(frame.data() + 1, frame.size() - 3);
    const std::string function = "function " + std::to_string(pdu[0]);
    if (address == 0) {
        int written = 0;
        for (SlaveSettings& slave : slaves_) {
            if (pdu[0] == 6 || pdu[0] == 16) {
                // A broadcast is never answered on the line; the reply is only looked at to count
                // the slaves that accepted the write.
                if ((Answer(slave, pdu)[0] & kExceptionBit) == 0) ++written;
            }
        }
        notes_.push_back("broadcast " + function + ": " +
                         (pdu[0] == 6 || pdu[0] == 16 ? "written by " + std::to_string(written) + " slaves"
                                                      : "ignored (only writes are broadcast)"));
        return;
    }
    int answering = 0;
    // Does not stop at the first match: slaves sharing an address all answer, and Collide later
    // mixes their overlapping replies.
    for (SlaveSettings& slave : slaves_) {
        if (slave.address != address) continue;
        ++answering;
        BusBytes reply = {address};
        const BusBytes answer = Answer(slave, pdu);
        reply.insert(reply.end(), answer.begin(), answer.end());
        std::uint16_t crc = ModbusCrc(reply);
        // Inverting every bit makes sure that the sum differs from the right one.
        if (slave.crc_error) crc = static_cast<std::uint16_t>(~crc);
        reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        reply.push_back(static_cast<std::uint8_t>(crc >> 8));
        notes_.push_back("slave " + std::to_string(address) + ": " + function +
                         ((answer[0] & kExceptionBit) != 0 ? ", exception " + std::to_string(answer[1]) : " answered") +
                         (slave.crc_error ? " with a wrong CRC (crc_error)" : ""));
        // The delay counts from the last byte of the request, not from the moment its frame was
        // closed, so a reply may start at a time already past. Advance holds back its horizon for
        // this reason.
        Transmit(end + Micros(slave.delay_ms * 1000ll), std::move(reply));
    }
    if (answering == 0)
        notes_.push_back("slave " + std::to_string(address) + ": " + function + ": no slave has that address");
    if (answering > 1)
        notes_.push_back("slave " + std::to_string(address) + ": " + std::to_string(answering) +
                         " slaves answer at once");
}

void Bus::Transmit(Micros start, BusBytes bytes) {
    // Braces evaluate from left to right, so the size is read before the bytes are moved away.
    Transmission transmission{start, start + WireTime(bytes.size(), bus_speed_), std::move(bytes)};
    // Keeps line_ sorted by start, which FirstBurst relies on. Equal starts stay in the order they
    // were added.
    const auto at = std::upper_bound(line_.begin(), line_.end(), start,
                                     [](Micros when, const Transmission& t) { return when < t.start; });
    line_.insert(at, std::move(transmission));
}

void Bus::Talk(Micros until) {
    for (std::size_t i = 0; i < talkers_.size(); ++i) {
        // Catches up on every turn missed since the last call. every_ms has to be above zero, as
        // the loop ends only when next_talk_ passes `until`.
        for (; next_talk_[i] <= until; next_talk_[i] += Micros(talkers_[i].every_ms * 1000ll)) {
            Transmit(next_talk_[i], talkers_[i].message);
        }
    }
}

Bus::Burst Bus::FirstBurst() const {
    // Needs a non-empty line_. A burst is a chain of overlapping transmissions from the front of
    // line_; one that starts exactly at the end of the burst no longer belongs to it.
    Burst burst{line_.front().start, line_.front().end, 1, false};
    const Micros longest = WireTime(kSegmentCapacity, bus_speed_);
    while (burst.count < line_.size() && line_[burst.count].start < burst.end) {
        // Talkers that keep overlapping could make a burst grow without end. Once it lasts as long
        // as a full segment it is cut here, and Take accepts it without waiting for its end.
        if (burst.end - burst.start >= longest) {
            burst.full = true;
            break;
        }
        burst.end = std::max(burst.end, line_[burst.count].end);
        ++burst.count;
    }
    return burst;
}

BusBytes Bus::Collide(const Burst& burst) const {
    BusBytes bytes;
    for (std::size_t i = 0; i < burst.count; ++i) {
        const Transmission& t = line_[i];
        // Its first byte's slot: character times from the burst's start, rounded.
        const auto slot = static_cast<std::size_t>(
            ((t.start - burst.start).count() * std::int64_t{bus_speed_} + 5'000'000) / 10'000'000);
        if (bytes.size() < slot + t.bytes.size()) bytes.resize(slot + t.bytes.size(), 0);
        // Overlapping bytes are joined bit by bit: 0x05 and 0x30 in one slot are received as 0x35.
        // A transmission alone in its burst passes unchanged.
        for (std::size_t k = 0; k < t.bytes.size(); ++k) bytes[slot + k] |= t.bytes[k];
    }
    return bytes;
}

BusBytes Bus::Misframe(const BusBytes& line_bytes) {
    // The same stretch of time holds more characters at a faster port: 8 bytes at 9600 count as 16
    // at 19200 and as 4 at 4800, before the limits apply.
    const std::size_t count = std::clamp<std::size_t>(
        static_cast<std::size_t>(line_bytes.size() * std::uint64_t{port_.speed} / bus_speed_), 1, kMaxMisframedBytes);
    // The seed depends only on the bytes and speeds, so a repeated run draws the same candidates.
    std::uint64_t state = 0xCBF29CE484222325ull;  // FNV-1a over the bytes and the two speeds
    for (const std::uint8_t byte : line_bytes) state = (state ^ byte) * 0x100000001B3ull;
    state ^= std::uint64_t{port_.speed} << 32 | bus_speed_;
    BusBytes received;
    received.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        received.push_back(AppendMisframed(static_cast<std::uint8_t>(NextRandom(state) >> 56)));
    }
    return received;
}

// Takes `candidate`, or the next value after it that does not end a window of
// 4 to 256 misframed bytes in its own CRC.
std::uint8_t Bus::AppendMisframed(std::uint8_t candidate) {
    std::array<bool, 256> forbidden{};
    // Each window is a run of misframed bytes that reaches up to the latest one. The new byte
    // would complete a valid frame if the CRC before the latest byte had that byte as its low half
    // and the new one as its high half. With before_last 0x3A7F and a latest byte 0x7F, 0x3A is
    // forbidden.
    for (const Window& window : windows_) {
        if (window.length >= 3 && (window.before_last & 0xFF) == last_misframed_)
            forbidden[window.before_last >> 8] = true;
    }
    std::uint8_t byte = candidate;
    while (forbidden[byte]) ++byte;  // at most 255 windows: one value is always free
    // The windows move on only after the byte is chosen, since the test above needs the sums as
    // they stood before it. They outlive a single burst, so a frame spanning two bursts is caught
    // too.
    for (Window& window : windows_) {
        window.before_last = window.through_last;
        window.through_last = CrcStep(window.through_last, byte);
        ++window.length;
    }
    while (!windows_.empty() && windows_.front().length >= kMaxFrameLength) windows_.pop_front();
    // A window starts at every byte. The oldest, at the front, is the longest and is dropped
    // first.
    windows_.push_back(Window{0xFFFF, CrcStep(0xFFFF, byte), 1});
    last_misframed_ = byte;
    return byte;
}

// Receives the bursts that nothing can join any more (no transmission that
// is not known yet starts before `horizon`) and packs them into segments.
void Bus::Take(Micros horizon) {
    while (!line_.empty()) {
        const Burst burst = FirstBurst();
        // A burst ending after the horizon may still be joined by something not known yet, so it
        // stays on line_ for a later call.
        if (burst.end > horizon && !burst.full) break;
        BusBytes received = Collide(burst);
        if (port_.speed != bus_speed_) received = Misframe(received);
        line_.erase(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(burst.count));
        // A silence of at least the pack time ends the old segment first; a shorter one lets the
        // burst join it.
        if (!segment_.empty() && burst.start >= segment_end_ + PackTime()) CloseSegment(segment_end_ + PackTime());
        segment_.insert(segment_.end(), received.begin(), received.end());
        segment_end_ = std::max(segment_end_, burst.end);
        while (segment_.size() >= kSegmentCapacity) {
            // A full segment leaves at the end of the burst that filled it, without waiting for
            // the pack time.
            Emit(burst.end, BusBytes(segment_.begin(), segment_.begin() + kSegmentCapacity));
            segment_.erase(segment_.begin(), segment_.begin() + kSegmentCapacity);
        }
    }
    if (segment_.empty()) return;
    const Micros due = segment_end_ + PackTime();
    // The rest goes only if nothing already on line_ starts before the pack time runs out, as that
    // would still join the segment.
    if (due <= horizon && (line_.empty() || line_.front().start >= due)) CloseSegment(due);
}

void Bus::CloseSegment(Micros due) {
    Emit(due, std::move(segment_));
    // A moved-from vector has no promised content, and an empty segment_ is what Take and NextDue
    // test for.
    segment_.clear();
}

void Bus::Emit(Micros due, BusBytes bytes) {
    const auto push = [this](Micros when, BusBytes piece) {
        // Due times never go back, so outputs_ stays sorted and Advance can stop at the first
        // segment that is not due. This also keeps a segment from overtaking the delayed second
        // half of the one before.
        last_due_ = std::max(last_due_, when);
        outputs_.push_back(Segment{last_due_, std::move(piece)});
    };
    if (!port_.split_replies || bytes.size() < 2) {
        push(due, std::move(bytes));
        return;
    }
    // The first piece gets the odd byte: 5 bytes are split into 3 and 2.
    const auto half = static_cast<std::ptrdiff_t>((bytes.size() + 1) / 2);
    push(due, BusBytes(bytes.begin(), bytes.begin() + half));
    push(due + kSplitPause, BusBytes(bytes.begin() + half, bytes.end()));
}

// With a pack time of zero, a burst starting exactly where the segment ends would be cut off from
// it; one microsecond keeps the two together.
Micros Bus::PackTime() const { return std::max(Micros(port_.pack_timeout_ms * 1000ll), Micros(1)); }

}  // namespace corvane::sim
