// The system's sockets on the loopback interface.
#include "platform/net/sockets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

#ifdef __linux__
#include <sys/socket.h>
#elif defined(_WIN32)
#include <winsock2.h>
#endif

namespace corvane::platform {
namespace {

// Runs the system's socket layer against the real network stack, with traffic kept to the loopback
// interface. Each test that opens sockets calls Startup first, closes its handles and ends with
// Cleanup. Sockets are bound to port 0 so that the system picks a free port, which LocalEndpoint
// then reads back for the other side to use. Addresses are 32-bit numbers with the first byte on
// top, so this constant is 127.0.0.1.
constexpr std::uint32_t kLoopback = 0x7F000001;

TEST(SystemSockets, FormatsAddresses) {
    EXPECT_EQ(FormatIpv4(0x0A4D0001), "10.77.0.1");
    EXPECT_EQ(FormatIpv4(0xFFFFFFFF), "255.255.255.255");
    EXPECT_EQ(FormatIpv4(0), "0.0.0.0");
}

TEST(SystemSockets, LocalAddressesLeaveOutLoopback) {
    auto api = CreateSystemSocketApi();
    ASSERT_TRUE(api->Startup());
    const auto addresses = api->LocalIpv4Addresses();
    ASSERT_TRUE(addresses);
    for (const std::uint32_t a : *addresses) EXPECT_NE(a >> 24, 127u) << FormatIpv4(a);
    api->Cleanup();
}

TEST(SystemSockets, LocalNetworksHaveTheirMasksAndLeaveOutLoopback) {
    auto api = CreateSystemSocketApi();
    ASSERT_TRUE(api->Startup());
    const auto networks = api->LocalIpv4Networks();
    ASSERT_TRUE(networks);
    for (const Ipv4Network& n : *networks) {
        EXPECT_FALSE(n.address.IsLoopback()) << n.address.Text();
        // Tests that a prefix exists, not its size: a mask with gaps would give an empty result.
        EXPECT_TRUE(MaskPrefix(n.mask)) << n.address.Text() << " " << n.mask.Text();
    }
    // The interfaces' own addresses, as the list without masks has them, on
    // Windows too (where the host name may resolve to loopback alone).
    std::vector<std::uint32_t> addresses;
    for (const Ipv4Network& n : *networks) addresses.push_back(n.address.Value());
    // The order must agree too, as the vectors are compared element by element.
    EXPECT_EQ(addresses, api->LocalIpv4Addresses());
    api->Cleanup();
}

TEST(SystemSockets, NonBlockingDatagramsWithTheirSource) {
    auto api = CreateSystemSocketApi();
    ASSERT_TRUE(api->Startup());
    const SocketHandle receiver = api->CreateUdp();
    const SocketHandle sender = api->CreateUdp();
    ASSERT_NE(receiver, kInvalidSocket);
    ASSERT_NE(sender, kInvalidSocket);
    ASSERT_TRUE(api->Bind(receiver, {kLoopback, 0}));
    ASSERT_TRUE(api->Bind(sender, {kLoopback, 0}));
    // Has to come before the first receive, which finds nothing waiting and would otherwise block
    // the test.
    ASSERT_TRUE(api->SetNonBlocking(receiver));
    ASSERT_TRUE(api->EnableBroadcast(sender));
    const auto to = api->LocalEndpoint(receiver);
    const auto from = api->LocalEndpoint(sender);
    ASSERT_TRUE(to && from);
    EXPECT_EQ(to->address, kLoopback);
    EXPECT_NE(to->port, 0);

    std::array<std::uint8_t, 256> buffer{};
    Ipv4Endpoint source;
    EXPECT_FALSE(api->ReceiveFrom(receiver, buffer, source)) << "nothing waiting must not block";
    // With nothing sent yet, the wait must run out and say so.
    EXPECT_FALSE(api->WaitReadable(std::vector<SocketHandle>{receiver}, 20));

    const std::vector<std::uint8_t> request = {0x55, 0x01, 0xAA};
    // One byte more than the buffer holds; the next datagram fits it exactly, so the two test both
    // sides of the limit.
    const std::vector<std::uint8_t> oversized(257, 0x42);
    const std::vector<std::uint8_t> full(256, 0x43);
    // All three are sent before any is read, so the receiver must keep the datagrams apart and in
    // order.
    ASSERT_TRUE(api->SendTo(sender, request, *to));
    ASSERT_TRUE(api->SendTo(sender, oversized, *to));
    ASSERT_TRUE(api->SendTo(sender, full, *to));

    ASSERT_TRUE(api->WaitReadable(std::vector<SocketHandle>{receiver}, 2000));
    const auto first = api->ReceiveFrom(receiver, buffer, source);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 3u);
    EXPECT_EQ(buffer[0], 0x55);
    // The source is the sender's bound endpoint, port included, which is what a reply would be
    // sent to.
    EXPECT_EQ(source, *from);

    // A datagram longer than the buffer is refused and consumed; the next
    // one, exactly the buffer's size, arrives whole.
    ASSERT_TRUE(api->WaitReadable(std::vector<SocketHandle>{receiver}, 2000));
    // Had the long datagram stayed in the queue, the next receive would meet it again instead of
    // the full one.
    EXPECT_FALSE(api->ReceiveFrom(receiver, buffer, source));
    ASSERT_TRUE(api->WaitReadable(std::vector<SocketHandle>{receiver}, 2000));
    const auto third = api->ReceiveFrom(receiver, buffer, source);
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, 256u);
    // The last byte shows that the datagram filled the whole buffer; the first one wrote only
    // three bytes.
    EXPECT_EQ(buffer[255], 0x43);

    api->Close(receiver);
    api->Close(sender);
    api->Cleanup();
}

TEST(SystemSockets, SecondBindToTheSamePortFails) {
    auto api = CreateSystemSocketApi();
    ASSERT_TRUE(api->Startup());
    const SocketHandle a = api->CreateTcp();
    const SocketHandle b = api->CreateTcp();
    ASSERT_TRUE(api->Bind(a, {kLoopback, 0}));
    // Listening makes the port plainly taken when the second socket asks for it.
    ASSERT_TRUE(api->Listen(a, 4));
    const auto taken = api->LocalEndpoint(a);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(api->Bind(b, *taken));
    api->Close(a);
    api->Close(b);
    api->Cleanup();
}

#ifdef __linux__
// Linux grants at most net.core.rmem_max and reports twice what it grants.
TEST(SystemSockets, ReceiveBufferGrowsAsFarAsTheSystemAllows) {
    auto api = CreateSystemSocketApi();
    ASSERT_TRUE(api->Startup());
    const SocketHandle udp = api->CreateUdp();
    ASSERT_NE(udp, kInvalidSocket);
    // Asks the system directly, so the result does not rest on what SetReceiveBuffer reports.
    const auto granted = [udp] {
        int bytes = 0;
        socklen_t length = sizeof bytes;
        ::getsockopt(static_cast<int>(udp), SOL_SOCKET, SO_RCVBUF, &bytes, &length);
        return bytes;
    };
    const int before = granted();
    long systemMax = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> systemMax;
    ASSERT_GT(systemMax, 0);

    constexpr int kAsked = 2 * 1024 * 1024;
    ASSERT_TRUE(api->SetReceiveBuffer(udp, kAsked));
    // With a limit of 212992, for example, the 2097152 asked for are cut to that limit and
    // reported as 425984. The call still succeeds when it gets less than it asked for.
    EXPECT_EQ(granted(), 2 * static_cast<int>(std::min<long>(kAsked, systemMax)));
    // Growth is checked only where the limit lets the whole request through; under a lower limit
    // the buffer may already be that large.
    if (systemMax >= kAsked) EXPECT_GT(granted(), before);
    EXPECT_FALSE(api->SetReceiveBuffer(kInvalidSocket, kAsked));
    api->Close(udp);
    api->Cleanup();
}
#elif defined(_WIN32)
// Winsock grants the size asked for, as it reports.
TEST(SystemSockets, ReceiveBufferIsTheSizeAskedFor) {
    auto api = CreateSystemSocketApi();
    ASSERT_TRUE(api->Startup());
    const SocketHandle udp = api->CreateUdp();
    ASSERT_NE(udp, kInvalidSocket);
    constexpr int kAsked = 2 * 1024 * 1024;
    ASSERT_TRUE(api->SetReceiveBuffer(udp, kAsked));
    int bytes = 0;
    int length = sizeof bytes;
    ::getsockopt(static_cast<SOCKET>(udp), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&bytes), &length);
    // Here the figure is neither doubled nor capped, so it is compared with the request itself.
    EXPECT_EQ(bytes, kAsked);
    EXPECT_FALSE(api->SetReceiveBuffer(kInvalidSocket, kAsked));
    api->Close(udp);
    api->Cleanup();
}
#endif

}  // namespace
}  // namespace corvane::platform
