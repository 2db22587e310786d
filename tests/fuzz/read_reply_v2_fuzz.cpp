// The second generation's read reply, as ParseReadReply takes it from the
// reply buffer: any bytes a converter (or a damaged frame) can deliver.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config_model.h"
#include "config/config_model_v2.h"
#include "fuzz_check.h"

namespace {

// Dotted bytes: decimal numbers of 0 to 255 joined by dots, or nothing.
bool IsDottedBytes(const std::string& text) {
    if (text.empty()) return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos) return false;
        if (std::stoi(part) > 255 || (part.size() > 1 && part[0] == '0')) return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::config;
    // A copy of exactly the input's size, so that reading past it is caught.
    const std::vector<std::uint8_t> reply(data, data + size);
    ConfigMemo record;
    const bool parsed = ParseReadReply(reply, record);
    const bool framed = size >= 3 && (std::size_t{data[1]} << 8 | data[2]) <= size;
    FUZZ_CHECK(parsed == framed);

    for (const std::int32_t port : {record.GetCommandPort(), record.GetListenPort(), record.GetPackTimeout()}) {
        FUZZ_CHECK(port >= 0 && port <= 0xFFFF);
    }
    FUZZ_CHECK(record.GetIpMode() >= 0 && record.GetIpMode() <= 0xFF);
    for (const std::string* address : {&record.GetIpAddress(), &record.GetNetmask(), &record.GetGateway(),
                                       &record.GetFilterStartIp(), &record.GetFilterEndIp()}) {
        FUZZ_CHECK(IsDottedBytes(*address));
        FUZZ_CHECK(address->size() <= 4 * 255);
    }
    FUZZ_CHECK(corvane::fuzz::IsUtf8(record.GetDeviceName()));
    FUZZ_CHECK(corvane::fuzz::IsUtf8(record.GetModelName()));
    // Fields the reply does not carry stay as they were.
    FUZZ_CHECK(record.GetFirmwareVersion().empty() && record.GetPassword().empty());

    // Only what the model's reply buffer holds reaches the parser there.
    if (size > kReplyBufferSize) {
        ConfigMemo cut;
        (void)ParseReadReply(std::span(reply.data(), kReplyBufferSize), cut);
    }
    return 0;
}
