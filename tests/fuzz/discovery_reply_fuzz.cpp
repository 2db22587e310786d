// Any datagram a network can deliver to the discovery sockets.
#include <cstddef>
#include <cstdint>
#include <span>

#include "discovery/reply_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::discovery;
    const auto reply = DecodeReply(std::span<const std::uint8_t>(data, size));
    if (reply) {
        (void)reply->item.ModelText();
        (void)reply->item.FirmwareGeneration();
    }
    return 0;
}
