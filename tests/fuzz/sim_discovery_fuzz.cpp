// The simulated converters' discovery side: which converters answer a
// datagram that arrived at a given address, and what they send back. Every
// reply must decode with the system's own decoder to the converter's settings.
//
// Input: the first converter's settings (generation, address, netmask,
// gateway, port, MAC, flags, name, firmware), the arrival (destination and
// one interface address), then the datagram.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "discovery/reply_decoder.h"
#include "fuzz_check.h"
#include "lang/codepage.h"
#include "platform/net/sockets.h"
#include "sim/core/config.h"
#include "sim/core/discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    fuzz::InputReader input(data, size);
    sim::ConverterSettings first;
    first.generation = input.Byte() & 1 ? sim::Generation::kSecond : sim::Generation::kFirst;
    first.address = input.Uint32();
    first.netmask = input.Uint32();
    first.gateway = input.Uint32();
    first.command_port = input.Uint16();
    for (std::uint8_t& b : first.mac) b = input.Byte();
    const std::uint8_t flags = input.Byte();
    first.password = flags & 1;
    first.faults.omit_mac = flags & 2;
    first.faults.omit_port = flags & 4;
    first.faults.malformed = flags & 8;
    first.faults.answer = flags & 16 ? sim::AnswerMode::kFirst : sim::AnswerMode::kAll;
    first.name = std::string(input.Text(input.Byte() % (sim::kMaxNameLength + 1)));
    first.firmware = std::string(input.Text(input.Byte() % (sim::kMaxFirmwareLength + 1)));
    sim::ConverterSettings second;  // a neighbour on 10.0.0.0/24
    second.address = 0x0A000002;
    const std::vector<sim::ConverterSettings> converters = {first, second};

    sim::Arrival arrival;
    arrival.destination = input.Uint32();
    arrival.interface_addresses = {input.Uint32(), 0x0A000001};
    const auto rest = input.Rest();
    const std::vector<std::uint8_t> request(rest.begin(), rest.end());

    sim::DiscoveryResponder responder(converters);
    for (int round = 0; round < 2; ++round) {
        const auto replies = responder.Process(request, arrival);
        FUZZ_CHECK(replies.empty() || sim::IsDiscoveryRequest(request));
        FUZZ_CHECK(replies.size() <= converters.size());
        for (const sim::Reply& reply : replies) {
            FUZZ_CHECK(reply.converter < converters.size());
            const sim::ConverterSettings& c = converters[reply.converter];
            FUZZ_CHECK(reply.source == c.address);
            FUZZ_CHECK(round == 0 || c.faults.answer == sim::AnswerMode::kAll);
            const auto decoded = discovery::DecodeReply(reply.bytes);
            FUZZ_CHECK(decoded.has_value() != c.faults.malformed);
            if (!decoded) continue;
            FUZZ_CHECK(decoded->hasMac != c.faults.omit_mac);
            // Texts end at their first zero byte, as the converters' C strings do.
            FUZZ_CHECK(decoded->item.DeviceName == lang::Cp1252ToUtf8(c.name.substr(0, c.name.find('\0'))));
            FUZZ_CHECK(decoded->item.Netmask == platform::FormatIpv4(c.netmask));
            FUZZ_CHECK(decoded->item.Gateway == platform::FormatIpv4(c.gateway));
            FUZZ_CHECK(decoded->item.HasPassword == c.password);
            if (!c.faults.omit_port) FUZZ_CHECK(decoded->item.CommandPort == c.command_port);
        }
    }
    // The request itself is three exact bytes.
    FUZZ_CHECK(sim::IsDiscoveryRequest(request) ==
               (request.size() == 3 && request[0] == 0x55 && request[1] == 0x01 && request[2] == 0xAA));
    return 0;
}
