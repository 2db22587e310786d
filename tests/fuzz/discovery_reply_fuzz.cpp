// Any datagram a network can deliver to the discovery sockets.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "discovery/reply_decoder.h"
#include "fuzz_check.h"

// Hands one arbitrary datagram to DecodeReply and checks the outcome: a reply may come only from
// bytes with a known lead and the terminator, and its fields must keep to their permitted forms. A
// refused datagram ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::discovery;
    const auto reply = DecodeReply(std::span<const std::uint8_t>(data, size));
    // The size test comes first because data[0] and data[size - 1] need bytes to exist; two are
    // needed so that lead and terminator are separate.
    const bool framed = size >= 2 && (data[0] == kLeadFirstGeneration || data[0] == kLeadSecondGeneration) &&
                        data[size - 1] == kTerminator;
    // One way only: a framed datagram may still be refused.
    FUZZ_CHECK(!reply || framed);
    if (!reply) return 0;

    const TEthernetItem& item = reply->item;
    // The first generation is always 1.x; the second reports its own version.
    if (data[0] == kLeadFirstGeneration) FUZZ_CHECK(item.FirmwareGeneration() == 1 && item.ModelKind == kModelPlain);
    FUZZ_CHECK(item.ModelKind <= kModelWifiLog);
    FUZZ_CHECK(item.ModelText().rfind("NXR-730", 0) == 0);
    FUZZ_CHECK(item.CommandPort >= 0 && item.CommandPort <= 0xFFFF);
    FUZZ_CHECK(item.IpAddress.empty());
    FUZZ_CHECK(corvane::fuzz::IsUtf8(item.DeviceName));
    FUZZ_CHECK(item.DeviceName.find('\0') == std::string::npos);
    // "00:1A:..." - two hexadecimal digits per byte, colons between.
    FUZZ_CHECK(reply->hasMac || item.MacAddress.empty());
    for (std::size_t i = 0; i < item.MacAddress.size(); ++i) {
        const char c = item.MacAddress[i];
        FUZZ_CHECK(i % 3 == 2 ? c == ':' : ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')));
    }
    // "00:1A" has 5 characters, 5 % 3 = 2; a trailing colon would make it 6 and fail.
    FUZZ_CHECK(item.MacAddress.empty() || item.MacAddress.size() % 3 == 2);
    FUZZ_CHECK(item.Netmask.find_first_not_of("0123456789.") == std::string::npos);
    FUZZ_CHECK(item.Gateway.find_first_not_of("0123456789.") == std::string::npos);
    return 0;
}
