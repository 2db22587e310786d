// corvane-sim on a real network: a PC namespace joined to the converters'
// namespace by two veth links, requests sent from sockets bound to the PC's addresses.
#include "platform/net/sockets.h"
#include "sim/core/discovery.h"
#include "support/netns_lab.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace corvane::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using lab::NetnsLab;

constexpr const char* kConverters =
    "[converter]\n"
    "ip = 10.77.1.10/24\nmac = 00:1A:2B:01:00:10\ngeneration = 1\nname = Boiler room\n"
    "[converter]\n"
    "ip = 10.77.1.11/24\nmac = 00:1A:2B:02:00:11\ngeneration = 2\nfirmware = WiFi 2.13\nname = Yard\n"
    "[converter]\n"
    "ip = 10.77.1.12/24\nmac = 00:1A:2B:02:00:12\ngeneration = 2\nfirmware = WiFi Log 3.2.7\n"
    "password = yes\nport = 40000\n"
    "[converter]\n"
    "ip = 10.77.2.10/24\nmac = 00:1A:2B:01:00:20\ngeneration = 1\nname = Warehouse\n";

std::uint32_t Address(const char* text) {
    in_addr parsed{};
    inet_pton(AF_INET, text, &parsed);
    return ntohl(parsed.s_addr);
}

// Owns one descriptor, hence no copies: two owners would close it twice. A socket stays in the
// network namespace its thread was in when it was made, so it has to be constructed while the
// guard from Enter() is alive.
class UdpSocket {
public:
    explicit UdpSocket(std::uint32_t local) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        // Without SO_BROADCAST, Linux refuses to send to a broadcast address.
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        const sockaddr_in address = Endpoint(local, 0);  // the system picks the port
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~UdpSocket() { ::close(fd_); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool bound() const { return bound_; }

    bool SendRequest(std::uint32_t destination) {
        const sockaddr_in address = Endpoint(destination, kDiscoveryPort);
        return ::sendto(fd_, kDiscoveryRequest.data(), kDiscoveryRequest.size(), 0,
                        reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
               static_cast<ssize_t>(kDiscoveryRequest.size());
    }

    // Waits up to `timeout` for one datagram; false when none came.
    bool Receive(std::chrono::milliseconds timeout, std::uint32_t& source, Bytes& bytes) {
        pollfd polled{fd_, POLLIN, 0};
        // A timeout of zero only looks at what is already queued. A timeout and a failed poll both
        // give false, and `source` and `bytes` then keep their old values.
        if (::poll(&polled, 1, static_cast<int>(timeout.count())) != 1) return false;
        // A longer datagram would be cut to 512 bytes.
        std::uint8_t buffer[512];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // Zero is a valid length, an empty datagram, so only a negative result counts as failure.
        if (n < 0) return false;
        source = ntohl(from.sin_addr.s_addr);
        bytes.assign(buffer, buffer + n);
        // A wrong source port fails the test but does not stop it; the datagram is still returned
        // and compared.
        EXPECT_EQ(ntohs(from.sin_port), kDiscoveryPort);
        return true;
    }

private:
    static sockaddr_in Endpoint(std::uint32_t address, std::uint16_t port) {
        sockaddr_in endpoint{};
        endpoint.sin_family = AF_INET;
        endpoint.sin_port = htons(port);
        endpoint.sin_addr.s_addr = htonl(address);
        return endpoint;
    }

    int fd_;
    bool bound_ = false;
};

using Replies = std::multimap<std::string, Bytes>;  // by dotted source address

class SimOnTheNetwork : public ::testing::Test {
protected:
    // Links and their addresses come before the simulator, since StartSimulator looks up an
    // interface for each converter. It returns once its UDP port is bound, so a test may send at
    // once.
    void SetUp() override {
        lab_.AddNamespace("pc");
        lab_.AddNamespace("conv");
        lab_.Link("pc", "eth0", "10.77.1.1/24", "conv", "eth0", "10.77.1.254/24");
        lab_.Link("pc", "eth1", "10.77.2.1/24", "conv", "eth1", "10.77.2.254/24");
        simulator_ = &lab_.StartSimulator("conv", converters_);
    }

    // The replies expected from `sources`: each converter's own reply bytes.
    Replies ExpectedFrom(const std::vector<const char*>& sources) const {
        // Uses the same text the simulator was started with, including what a derived fixture
        // appended to it.
        const std::vector<ConverterSettings> converters = ParseConfig(converters_);
        Replies expected;
        for (const char* source : sources) {
            for (const ConverterSettings& converter : converters) {
                if (converter.address == Address(source)) {
                    // A source that no converter has adds nothing, which also lowers the count
                    // that Exchange waits for.
                    expected.emplace(source, BuildDiscoveryReply(converter));
                }
            }
        }
        return expected;
    }

    // Sends the request from `local` to `destination` and takes the replies:
    // waits (bounded) for `expected` of them, then for the reply to a unicast
    // request to `fence` sent from a second socket after them, so that any
    // further reply to the first request has been sent by then too.
    Replies Exchange(const char* local, const char* destination, std::size_t expected, const char* fence) {
        // Declared first and so destroyed last: both sockets are closed before the thread returns
        // to its own namespace.
        const auto inside = lab_.Enter("pc");
        UdpSocket socket(Address(local));
        // Bound to a port of its own, so the fence's reply cannot be mistaken for a reply to the
        // first request.
        UdpSocket fence_socket(Address(local));
        EXPECT_TRUE(socket.bound() && fence_socket.bound());
        EXPECT_TRUE(socket.SendRequest(Address(destination)));
        Replies replies;
        std::uint32_t source = 0;
        Bytes bytes;
        // The limit of 10 seconds applies to each reply, not to the whole loop. With three
        // expected, the loop ends at the third reply without waiting for a fourth; surplus replies
        // are picked up after the fence.
        while (replies.size() < expected && socket.Receive(std::chrono::seconds(10), source, bytes)) {
            replies.emplace(platform::FormatIpv4(source), bytes);
        }
        // The fence works as long as the simulator handles requests in the order they arrive. Its
        // reply is awaited but not compared, and `source` and `bytes` are simply overwritten.
        EXPECT_TRUE(fence_socket.SendRequest(Address(fence)));
        EXPECT_TRUE(fence_socket.Receive(std::chrono::seconds(10), source, bytes)) << "no reply from " << fence;
        while (socket.Receive(std::chrono::milliseconds(0), source, bytes)) replies.emplace(platform::FormatIpv4(source), bytes);
        return replies;
    }

    // GoogleTest constructs the whole fixture before it calls SetUp, so a derived constructor can
    // still extend this text.
    std::string converters_ = kConverters;  // what SetUp starts the simulator with
    NetnsLab lab_{"sim"};
    lab::Process* simulator_ = nullptr;
};

TEST_F(SimOnTheNetwork, BroadcastIsAnsweredByEveryConverterOfThatNetwork) {
    const Replies expected = ExpectedFrom({"10.77.1.10", "10.77.1.11", "10.77.1.12"});
    EXPECT_EQ(Exchange("10.77.1.1", "255.255.255.255", expected.size(), "10.77.1.10"), expected);
}

TEST_F(SimOnTheNetwork, SubnetBroadcastIsAnsweredByEveryConverterOfThatSubnet) {
    const Replies expected = ExpectedFrom({"10.77.1.10", "10.77.1.11", "10.77.1.12"});
    EXPECT_EQ(Exchange("10.77.1.1", "10.77.1.255", expected.size(), "10.77.1.10"), expected);
}

TEST_F(SimOnTheNetwork, BroadcastOnTheSecondNetworkReachesOnlyItsConverter) {
    const Replies expected = ExpectedFrom({"10.77.2.10"});
    EXPECT_EQ(Exchange("10.77.2.1", "255.255.255.255", expected.size(), "10.77.2.10"), expected);
}

TEST_F(SimOnTheNetwork, UnicastIsAnsweredByTheAddressedConverterOnly) {
    const Replies expected = ExpectedFrom({"10.77.1.12"});
    EXPECT_EQ(Exchange("10.77.1.1", "10.77.1.12", expected.size(), "10.77.1.10"), expected);
}

TEST_F(SimOnTheNetwork, StopsCleanlyOnSigterm) {
    // Stop sends SIGKILL when SIGTERM does not end the process in time, and a killed process fails
    // the WIFEXITED check below.
    const int status = lab_.Stop(*simulator_);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_NE(lab_.ReadLog(*simulator_).find("stopping on SIGTERM"), std::string::npos);
}

// One more converter, 10.77.1.13, that forges the MAC and the address of 10.77.1.10.
class SimWithAnImpostor : public SimOnTheNetwork {
protected:
    SimWithAnImpostor() {
        converters_ +=
            "[converter]\nip = 10.77.1.13/24\nmac = 00:1A:2B:01:00:10\ngeneration = 1\nname = Impostor\n"
            "answer_for = 10.77.1.10\nspoof_source = yes\n";
    }
};

TEST_F(SimWithAnImpostor, ItsReplyArrivesFromTheForgedAddress) {
    const std::vector<ConverterSettings> converters = ParseConfig(converters_);
    // The impostor's section was appended last, so it is back().
    const Bytes impostor = BuildDiscoveryReply(converters.back());
    // If both replies had the same bytes, the comparison below could not tell the impostor's from
    // the real one.
    ASSERT_NE(impostor, BuildDiscoveryReply(converters[0]));

    Replies expected = ExpectedFrom({"10.77.1.10"});
    expected.emplace("10.77.1.10", impostor);
    EXPECT_EQ(Exchange("10.77.1.1", "10.77.1.10", expected.size(), "10.77.1.11"), expected);

    // A broadcast it answers from its own address.
    expected = ExpectedFrom({"10.77.1.10", "10.77.1.11", "10.77.1.12", "10.77.1.13"});
    EXPECT_EQ(Exchange("10.77.1.1", "255.255.255.255", expected.size(), "10.77.1.11"), expected);
}

}  // namespace
}  // namespace corvane::sim
