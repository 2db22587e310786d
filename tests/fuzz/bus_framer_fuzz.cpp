// The Modbus RTU response framer: the reply to one request found in bytes
// however the converter's TCP segments cut them, with the request's echo in
// front or not, and whatever else the bus said.
//
// Input: byte 0 picks the request. 0 to 3: a read the bus check builds
// (function 3, 4, 17 or 43) from the next bytes: slave, address (two bytes),
// count; 4: a raw request of byte % 32 bytes that follow, its CRC added; 5:
// the same without a CRC, as a user may type it. Then a byte gives n = byte %
// 16 chunk-size bytes that follow (each a read of byte + 1 bytes, taken in
// turn; n = 0 delivers the stream in one read), then the stream itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bus/modbus_rtu.h"
#include "fuzz_check.h"

namespace {

using namespace corvane;
using bus::ResponseFramer;
using Bytes = std::vector<std::uint8_t>;
using State = ResponseFramer::State;

// What a framer keeps of what came, at most.
constexpr std::size_t kKept = 4096;
// The longest RTU frame: beyond the request and one of these, nothing is
// left to wait for.
constexpr std::size_t kMaxFrame = 256;

Bytes RequestFrom(fuzz::InputReader& input) {
    const std::uint8_t kind = input.Byte() % 6;
    if (kind < 4) {
        static constexpr std::uint8_t kFunctions[] = {bus::kReadHoldingRegisters, bus::kReadInputRegisters,
                                                      bus::kReportServerId, bus::kEncapsulatedInterface};
        bus::Request request;
        request.function = kFunctions[kind];
        request.slave = input.Byte();
        request.address = input.Uint16();
        request.count = input.Byte();
        const Bytes bytes = bus::BuildRequest(request);
        FUZZ_CHECK(bus::CrcValid(bytes));
        return bytes;
    }
    const auto raw = input.Take(input.Byte() % 32);
    Bytes bytes(raw.begin(), raw.end());
    return kind == 4 ? bus::WithCrc(std::move(bytes)) : bytes;
}

bool SameReply(const bus::Reply& a, const bus::Reply& b) {
    return a.slave == b.slave && a.function == b.function && a.exception == b.exception && a.registers == b.registers &&
           a.serverId == b.serverId && a.objects == b.objects;
}

// The bytes of `stream` from `at`, as much as a framer keeps.
Bytes Kept(const Bytes& stream, std::size_t at) {
    at = std::min(at, stream.size());
    return Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                 stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + kKept)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const Bytes request = RequestFrom(input);
    const std::size_t sizeCount = input.Byte() % 16;
    const auto sizes = input.Take(sizeCount);
    // A copy of its own, so that reading past the stream is caught.
    const auto rest = input.Rest();
    const Bytes stream(rest.begin(), rest.end());

    ResponseFramer framer(request);
    State before = State::kIncomplete;
    std::size_t fed = 0;
    for (std::size_t read = 0; fed < stream.size(); ++read) {
        const std::size_t want = sizes.empty() ? stream.size() : std::size_t{sizes[read % sizes.size()]} + 1;
        const std::size_t n = std::min(want, stream.size() - fed);
        const State state = framer.Feed(std::span(stream.data() + fed, n));
        fed += n;
        FUZZ_CHECK(state == framer.state());
        // Decided stays decided: a garbled reply cannot mend, and a complete
        // one never becomes garbled.
        if (before != State::kIncomplete) FUZZ_CHECK(state == before);
        before = state;

        FUZZ_CHECK(framer.Received().size() <= std::min(fed, kKept));
        FUZZ_CHECK(framer.Extra().size() <= std::min(fed, kKept));
        if (fed >= request.size() + kMaxFrame) FUZZ_CHECK(state != State::kIncomplete);
        if (state == State::kComplete) {
            FUZZ_CHECK(framer.Result().has_value());
            FUZZ_CHECK(bus::CrcValid(framer.Frame()));
            FUZZ_CHECK(framer.Frame().size() <= kMaxFrame);
            const auto decoded = bus::DecodeReply(framer.Frame(), request);
            FUZZ_CHECK(decoded.has_value());
            if (decoded && framer.Result()) FUZZ_CHECK(SameReply(*decoded, *framer.Result()));
            FUZZ_CHECK(framer.Frame().size() + framer.Extra().size() <= fed);
        } else {
            FUZZ_CHECK(!framer.Result().has_value());
            FUZZ_CHECK(framer.Frame().empty());
            FUZZ_CHECK(framer.Extra().empty());
        }
    }

    // Once decided, what the framer holds is the stream itself: the echo
    // (when it saw one) is the request, then the reply, then the rest.
    const std::size_t start = framer.EchoSeen() ? request.size() : 0;
    if (framer.EchoSeen()) {
        FUZZ_CHECK(stream.size() >= request.size() && std::equal(request.begin(), request.end(), stream.begin()));
    }
    if (framer.state() != State::kIncomplete) FUZZ_CHECK(framer.Received() == Kept(stream, start));
    if (framer.state() == State::kComplete) {
        const Bytes& frame = framer.Frame();
        FUZZ_CHECK(std::equal(frame.begin(), frame.end(), stream.begin() + static_cast<std::ptrdiff_t>(start)));
        FUZZ_CHECK(framer.Extra() == Kept(stream, start + frame.size()));
    }

    // The same bytes in one read: the same answer.
    ResponseFramer whole(request);
    FUZZ_CHECK(whole.Feed(stream) == framer.state());
    FUZZ_CHECK(whole.Frame() == framer.Frame());
    FUZZ_CHECK(whole.Extra() == framer.Extra());
    FUZZ_CHECK(whole.Received() == framer.Received());
    FUZZ_CHECK(whole.EchoSeen() == framer.EchoSeen());
    FUZZ_CHECK(whole.Result().has_value() == framer.Result().has_value());
    if (whole.Result() && framer.Result()) FUZZ_CHECK(SameReply(*whole.Result(), *framer.Result()));
    return 0;
}
