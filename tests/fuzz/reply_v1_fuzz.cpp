// What the first-generation model does with a converter's reply line: the
// login answer, a write acknowledgement, or the value of one of the reads.
//
// Input: byte 0 picks the read command (byte % 11) and byte 1 the write
// command; the rest is the reply as it lands in the model's 150-byte buffer.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/reply_v1.h"
#include "fuzz_check.h"
#include "lang/codepage.h"

namespace {

constexpr std::string_view kWrites[] = {"$SBN", "$SLC", "$SLI", "$SLN", "$SLG",
                                        "$SBC", "$SVP", "$SBP", "$SOF", "$SOI"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    using namespace corvane::config;
    fuzz::InputReader input(data, size);
    const std::string_view command = kReadCommandsV1[input.Byte() % kReadCommandsV1.size()];
    const std::string_view write = kWrites[input.Byte() % std::size(kWrites)];
    const auto bytes = input.Rest();
    ReplyBuffer reply{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), reply.size()), reply.begin());

    // The text is the buffer up to its first zero byte, never beyond the buffer.
    const std::string text = ReplyText(reply);
    FUZZ_CHECK(text.size() <= kReplyBufferSize);
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    FUZZ_CHECK(text.size() == kReplyBufferSize || reply[text.size()] == 0);

    FUZZ_CHECK(IsLoginReplyAccepted(reply) == (text == "%LOGOK\r\n"));
    const bool acknowledged = IsWriteAcknowledged(write, reply);
    FUZZ_CHECK(acknowledged == (text == "%" + std::string(write.substr(1)) + "OK\r\n"));

    ConfigMemo record;
    FUZZ_CHECK(!StoreReadReply("$SBN", reply, record));
    // Only a whole reply is stored: its command's prefix, one line, CR LF.
    const bool whole = IsWholeReadReply(command, reply);
    FUZZ_CHECK(StoreReadReply(command, reply, record) == whole);
    if (whole) {
        FUZZ_CHECK(text.rfind("%" + std::string(command.substr(1)), 0) == 0);
        FUZZ_CHECK(text.find_first_of("\r\n") == text.size() - 2 && text.ends_with("\r\n"));
    }

    // The value: the text less "%GXX" and CR LF; nothing of a reply that is not whole.
    const std::string value = whole ? text.substr(4, text.size() - 6) : std::string();
    const long number = AtoL(value);
    FUZZ_CHECK(number >= INT_MIN && number <= INT_MAX);
    const ConfigMemo blank;
    auto only = [&](auto get) {
        // Every field but the one read keeps its initial value.
        return (record.*get)() != (blank.*get)() ? 1 : 0;
    };
    const int changed = only(&ConfigMemo::GetModelName) + only(&ConfigMemo::GetFirmwareVersion) +
                        only(&ConfigMemo::GetDeviceName) + only(&ConfigMemo::GetIpMode) +
                        only(&ConfigMemo::GetIpAddress) + only(&ConfigMemo::GetNetmask) +
                        only(&ConfigMemo::GetGateway) + only(&ConfigMemo::GetCommandPort) +
                        only(&ConfigMemo::GetListenPort) + only(&ConfigMemo::GetIpFilter) +
                        only(&ConfigMemo::GetFilterStartIp) + only(&ConfigMemo::GetFilterEndIp) +
                        only(&ConfigMemo::GetPassword) + only(&ConfigMemo::GetPasswordEnabled) +
                        only(&ConfigMemo::GetBaudRate) + only(&ConfigMemo::GetPackTimeout);
    FUZZ_CHECK(changed <= (command == "$GOI" ? 2 : 1));

    const std::string shown = lang::Cp1252ToUtf8(value);
    if (command == "$GBM") FUZZ_CHECK(record.GetModelName() == (value == "PLMA-902" ? "NXR-730" : shown));
    if (command == "$GBV") FUZZ_CHECK(record.GetFirmwareVersion() == shown);
    if (command == "$GBN") FUZZ_CHECK(record.GetDeviceName() == shown);
    if (command == "$GLI") FUZZ_CHECK(record.GetIpAddress() == shown);
    if (command == "$GLC") FUZZ_CHECK(record.GetIpMode() == number);
    if (command == "$GBC") FUZZ_CHECK(record.GetCommandPort() == number);
    if (command == "$GVP") FUZZ_CHECK(record.GetListenPort() == number);
    if (command == "$GOF") FUZZ_CHECK(record.GetIpFilter() == (number != 0));
    if (command == "$GOI") {
        // start + ":" + end gives back the value (the end is empty without a colon).
        const bool colon = value.find(':') != std::string::npos;
        FUZZ_CHECK(lang::Cp1252ToUtf8(value) == record.GetFilterStartIp() + (colon ? ":" : "") + record.GetFilterEndIp());
    }
    FUZZ_CHECK(fuzz::IsUtf8(record.GetModelName()) && fuzz::IsUtf8(record.GetDeviceName()) &&
               fuzz::IsUtf8(record.GetFilterStartIp()) && fuzz::IsUtf8(record.GetFilterEndIp()));
    return 0;
}
