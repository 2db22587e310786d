// The simulated converters' command side: the bytes of one connection, cut
// into reads, through a first-generation session (raw lines or scrambled
// packets), the login port, or a second-generation session (cipher frames
// built with the transport's encoder, or raw bytes). Every reply must be one
// the system can read, and the stored settings must stay ones a converter can
// hold; at the end the system's own reply parsers read the stored settings
// back through the session.
//
// Input: byte 0 the session kind (% 5), byte 1 switches (password, wrong
// password, refused writes), byte 2 the read size - 1, then the stream. For
// cipher frames the stream is a list of messages, each a length byte and
// that many bytes. Kind 4 instead builds settings from the input and sends the
// second-generation model's own write message for them: the converter must
// take it and then hold exactly those settings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/config_model_v2.h"
#include "config/reply_v1.h"
#include "fuzz_check.h"
#include "lang/codepage.h"
#include "platform/crypto/aes_cbc.h"
#include "platform/net/sockets.h"
#include "sim/core/commands.h"
#include "transport/framing.h"
#include "transport/settings.h"

namespace {

using namespace corvane;

constexpr std::uint8_t kScramble = 0xA5;

const platform::Aes128Cbc& Cipher() {
    static const std::unique_ptr<platform::Aes128Cbc> cipher = platform::CreateAes128Cbc(transport::CipherKeySetting());
    return *cipher;
}

void CheckStored(const sim::ConverterSettings& s) {
    FUZZ_CHECK(s.name.size() <= sim::kMaxNameLength);
    FUZZ_CHECK(s.password_text.size() <= sim::kMaxPasswordLength);
    FUZZ_CHECK(s.ip_mode == sim::kIpStatic || s.ip_mode == sim::kIpDhcp);
    FUZZ_CHECK(s.command_port != 0 && s.listen_port != 0);
    for (const char c : s.name + s.password_text) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
}

// Sends `stream` in reads of `chunk` bytes; returns every byte sent back.
std::vector<std::uint8_t> Run(sim::CommandSession& session, std::span<const std::uint8_t> stream, std::size_t chunk,
                              const sim::ConverterSettings& stored) {
    std::vector<std::uint8_t> sent;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        const auto effects = session.Process(stream.subspan(at, std::min(chunk, stream.size() - at)));
        for (const sim::Step& step : effects.steps) sent.insert(sent.end(), step.bytes.begin(), step.bytes.end());
        CheckStored(stored);
    }
    return sent;
}

// First generation, raw: every reply is "%" ... CR LF.
void CheckLines(const std::vector<std::uint8_t>& sent) {
    std::size_t start = 0;
    while (start < sent.size()) {
        FUZZ_CHECK(sent[start] == '%');
        static constexpr std::uint8_t kCrLf[] = {'\r', '\n'};
        const auto end = std::search(sent.begin() + static_cast<std::ptrdiff_t>(start), sent.end(), kCrLf, kCrLf + 2);
        FUZZ_CHECK(end != sent.end());
        start = static_cast<std::size_t>(end - sent.begin()) + 2;
    }
}

// What both generations read back: the name and the network settings.
void CheckNetworkSettings(const config::ConfigMemo& record, const sim::ConverterSettings& stored) {
    FUZZ_CHECK(record.GetDeviceName() == lang::Cp1252ToUtf8(stored.name));
    FUZZ_CHECK(record.GetIpMode() == stored.ip_mode);
    FUZZ_CHECK(record.GetIpAddress() == platform::FormatIpv4(stored.address));
    FUZZ_CHECK(record.GetNetmask() == platform::FormatIpv4(stored.netmask));
    FUZZ_CHECK(record.GetGateway() == platform::FormatIpv4(stored.gateway));
    FUZZ_CHECK(record.GetCommandPort() == stored.command_port);
    FUZZ_CHECK(record.GetListenPort() == stored.listen_port);
}

// The eleven reads, as the model sends them, read back with the model's code.
void ReadBackFirst(const sim::ConverterSettings& stored) {
    sim::ConverterSettings running = stored;
    running.password = false;
    running.command_faults = {};
    sim::ConverterSettings target = stored;
    sim::FirstGenerationSession session(running, target, sim::LoginKeySetting(), kScramble);
    config::ConfigMemo record;
    for (const std::string_view command : config::kReadCommandsV1) {
        const std::string line = std::string(command) + "\r\n";
        const auto effects = session.Process(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
        FUZZ_CHECK(effects.steps.size() == 1);
        const auto& bytes = effects.steps[0].bytes;
        FUZZ_CHECK(bytes.size() <= config::kReplyBufferSize);
        config::ReplyBuffer reply{};
        std::copy(bytes.begin(), bytes.end(), reply.begin());
        FUZZ_CHECK(config::StoreReadReply(command, reply, record));
    }
    CheckNetworkSettings(record, stored);
    FUZZ_CHECK(record.GetIpFilter() == stored.filter);
    FUZZ_CHECK(record.GetFilterStartIp() == platform::FormatIpv4(stored.filter_start));
    FUZZ_CHECK(record.GetFilterEndIp() == platform::FormatIpv4(stored.filter_end));
}

std::vector<std::uint8_t> Frame(std::span<const std::uint8_t> message) {
    auto frame = transport::BuildCipherFrame(Cipher(), 2, message, {0x12, 0x34});
    FUZZ_CHECK(frame.has_value());
    return *frame;
}

// Second generation: the replies are cipher frames holding answers (code | 0x80).
std::vector<std::vector<std::uint8_t>> Messages(const std::vector<std::uint8_t>& sent) {
    transport::CipherFrameAssembler assembler;
    assembler.Append(sent);
    std::vector<std::uint8_t> plain;
    std::vector<std::vector<std::uint8_t>> messages;
    const auto result = assembler.Drain(Cipher(), plain);
    FUZZ_CHECK(result.malformed == 0);
    FUZZ_CHECK(assembler.Buffered() == 0);
    std::size_t at = 0;
    while (at < plain.size()) {
        FUZZ_CHECK(plain.size() - at >= 4);
        FUZZ_CHECK((plain[at] & 0x80) != 0);
        // A read reply carries its length; every other answer (an unknown
        // code 0x85 included) is four bytes.
        const std::size_t announced = std::size_t{plain[at + 1]} << 8 | plain[at + 2];
        const std::size_t length = plain[at] == 0x85 && announced >= 3 ? announced : 4;
        FUZZ_CHECK(length >= 3 && at + length <= plain.size());
        messages.emplace_back(plain.begin() + static_cast<std::ptrdiff_t>(at),
                              plain.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return messages;
}

void ReadBackSecond(const sim::ConverterSettings& stored) {
    sim::ConverterSettings running = stored;
    running.command_faults = {};
    sim::ConverterSettings target = stored;
    sim::SecondGenerationSession session(running, target, Cipher());
    const std::uint8_t read[] = {config::kMsgRead, 0, 0};
    const auto effects = session.Process(Frame(read));
    FUZZ_CHECK(effects.steps.size() == 1);
    const auto messages = Messages(effects.steps[0].bytes);
    FUZZ_CHECK(messages.size() == 1 && messages[0].size() <= config::kReplyBufferSize);
    config::ConfigMemo record;
    FUZZ_CHECK(config::ParseReadReply(messages[0], record));
    FUZZ_CHECK(record.GetModelName() == lang::Cp1252ToUtf8(stored.model));
    CheckNetworkSettings(record, stored);
    FUZZ_CHECK(static_cast<std::uint32_t>(record.GetBaudRate()) == stored.baud_rate);
    FUZZ_CHECK(record.GetPackTimeout() == stored.pack_timeout);
    FUZZ_CHECK(record.GetPasswordEnabled() == stored.password);
    FUZZ_CHECK(record.GetIpFilter() == stored.filter);
    FUZZ_CHECK(record.GetFilterStartIp() == platform::FormatIpv4(stored.filter_start));
    FUZZ_CHECK(record.GetFilterEndIp() == platform::FormatIpv4(stored.filter_end));
}

// The settings a user can enter in the configuration window, from the input.
config::ConfigMemo DesiredSettings(fuzz::InputReader& input) {
    auto printable = [&](std::size_t most) {
        std::string text;
        for (const std::uint8_t b : input.Take(input.Byte() % (most + 1))) {
            text.push_back(static_cast<char>(b < 0x20 || b == 0x7F ? 'x' : b));
        }
        return lang::Cp1252ToUtf8(text);
    };
    auto address = [&] { return platform::FormatIpv4(input.Uint32()); };
    auto port = [&] { return static_cast<std::int32_t>(input.Uint16() | (input.Byte() == 0 ? 1 : 0)); };
    config::ConfigMemo desired;
    const std::uint8_t flags = input.Byte();
    desired.SetIpMode(flags & 1 ? config::kIpModeDhcp : config::kIpModeStatic);
    desired.SetIpFilter(flags & 2);
    desired.SetPasswordEnabled(flags & 4);
    desired.SetDeviceName(printable(sim::kMaxNameLength));
    desired.SetIpAddress(address());
    desired.SetNetmask(address());
    desired.SetGateway(address());
    desired.SetCommandPort(std::max(port(), 1));
    desired.SetListenPort(std::max(port(), 1));
    desired.SetBaudRate(static_cast<std::int32_t>(input.Uint32()));
    desired.SetPackTimeout(input.Uint16());
    desired.SetFilterStartIp(address());
    desired.SetFilterEndIp(address());
    desired.SetPassword(printable(sim::kMaxPasswordLength));
    return desired;
}

// What the model reads from a second-generation converter.
config::ConfigMemo ReadSecond(const sim::ConverterSettings& stored) {
    sim::ConverterSettings running = stored;
    sim::ConverterSettings target = stored;
    sim::SecondGenerationSession session(running, target, Cipher());
    const std::uint8_t read[] = {config::kMsgRead, 0, 0};
    const auto messages = Messages(session.Process(Frame(read)).steps.at(0).bytes);
    config::ConfigMemo record;
    FUZZ_CHECK(messages.size() == 1 && config::ParseReadReply(messages[0], record));
    return record;
}

// The model's write message, built against what the converter holds, taken as a whole.
void WriteRoundTrip(fuzz::InputReader& input) {
    sim::ConverterSettings running;
    running.generation = sim::Generation::kSecond;
    sim::ConverterSettings stored = running;
    const config::ConfigMemo current = ReadSecond(stored);
    const config::ConfigMemo desired = DesiredSettings(input);
    const char* badField = nullptr;
    const auto message = config::BuildWriteMessage(current, desired, &badField);
    FUZZ_CHECK(message.has_value());
    sim::SecondGenerationSession session(running, stored, Cipher());
    const auto answers = Messages(session.Process(Frame(*message)).steps.at(0).bytes);
    FUZZ_CHECK(answers.size() == 1);
    FUZZ_CHECK(answers[0] == (std::vector<std::uint8_t>{0x84, 0x00, 0x01, 0x00}));
    CheckStored(stored);

    const config::ConfigMemo after = ReadSecond(stored);
    FUZZ_CHECK(after.GetDeviceName() == desired.GetDeviceName());
    FUZZ_CHECK(after.GetIpMode() == desired.GetIpMode());
    if (desired.GetIpMode() == config::kIpModeStatic) {
        FUZZ_CHECK(after.GetIpAddress() == desired.GetIpAddress());
        FUZZ_CHECK(after.GetNetmask() == desired.GetNetmask());
        FUZZ_CHECK(after.GetGateway() == desired.GetGateway());
    } else {
        FUZZ_CHECK(after.GetIpAddress() == current.GetIpAddress());
    }
    FUZZ_CHECK(after.GetCommandPort() == desired.GetCommandPort());
    FUZZ_CHECK(after.GetListenPort() == desired.GetListenPort());
    FUZZ_CHECK(after.GetBaudRate() == desired.GetBaudRate());
    FUZZ_CHECK(after.GetPackTimeout() == desired.GetPackTimeout());
    FUZZ_CHECK(after.GetIpFilter() == desired.GetIpFilter());
    FUZZ_CHECK(after.GetPasswordEnabled() == desired.GetPasswordEnabled());
    FUZZ_CHECK(after.GetFilterStartIp() == desired.GetFilterStartIp());
    FUZZ_CHECK(after.GetFilterEndIp() == desired.GetFilterEndIp());
    if (!desired.GetPassword().empty()) FUZZ_CHECK(lang::Cp1252ToUtf8(stored.password_text) == desired.GetPassword());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const int kind = input.Byte() % 5;
    if (kind == 4) {
        WriteRoundTrip(input);
        return 0;
    }
    const std::uint8_t switches = input.Byte();
    const std::size_t chunk = std::size_t{input.Byte()} + 1;
    const auto rest = input.Rest();

    sim::ConverterSettings running;
    running.address = 0x0A000002;
    running.password = switches & 1;
    running.password_text = "admin";
    running.command_faults.wrong_password = switches & 2;
    running.command_faults.refuse_writes = switches & 4;
    sim::ConverterSettings stored = running;

    if (kind == 0 || kind == 1) {
        const std::vector<std::uint8_t> stream(rest.begin(), rest.end());
        if (kind == 0) {
            sim::FirstGenerationSession session(running, stored, sim::LoginKeySetting(), kScramble);
            const auto sent = Run(session, stream, chunk, stored);
            if (!stream.empty() && stream[0] == '$') {
                CheckLines(sent);
            } else {
                // Scrambled packets: frame byte 0, a length, a "%" ... CR LF line.
                std::vector<std::uint8_t> lines;
                std::size_t at = 0;
                while (at < sent.size()) {
                    FUZZ_CHECK(sent.size() - at >= 2);
                    FUZZ_CHECK((sent[at] ^ kScramble) == 0);
                    const std::size_t length = sent[at + 1] ^ kScramble;
                    FUZZ_CHECK(sent.size() - at >= 2 + length);
                    for (std::size_t i = 0; i < length; ++i) lines.push_back(sent[at + 2 + i] ^ kScramble);
                    at += 2 + length;
                }
                CheckLines(lines);
            }
            ReadBackFirst(stored);
        } else {
            sim::LoginPortSession session(running, stored);
            CheckLines(Run(session, stream, chunk, stored));
        }
        return 0;
    }

    std::vector<std::uint8_t> stream;
    if (kind == 2) {
        fuzz::InputReader messages(rest.data(), rest.size());
        while (!messages.Empty()) {
            const auto message = messages.Take(messages.Byte());
            const auto frame = Frame(message);
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
    } else {
        stream.assign(rest.begin(), rest.end());
    }
    sim::SecondGenerationSession session(running, stored, Cipher());
    const auto sent = Run(session, stream, chunk, stored);
    for (const auto& message : Messages(sent)) {
        if (message[0] != 0x85) FUZZ_CHECK(message.size() == 4 && message[1] == 0 && message[2] == 1);
    }
    ReadBackSecond(stored);
    return 0;
}
