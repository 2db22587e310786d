// The converters' operation ports on a real network: a PC namespace joined to
// the converters' namespace, plain TCP sockets bound to the PC's addresses
// writing hand-made Modbus requests to the simulated RS-485 buses.
#include "support/file_text.h"
#include "support/netns_lab.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace corvane::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using lab::NetnsLab;
using ::testing::Contains;
using ::testing::HasSubstr;

// Modbus RTU frame: slave 1, function 3, start register 0, count 1, then the CRC with its low byte
// first. The CRC covers the six bytes before it, so changing any of them means working it out
// again.
const Bytes kReadOne = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
// Seven bytes: slave, function, byte count 2, the value 0x002A and the CRC. Exchange takes its
// read length from here.
const Bytes kReplyOne = {0x01, 0x03, 0x02, 0x00, 0x2A, 0x39, 0x9B};  // register 0 holds 42

// Each of the four converters has a slave 1 holding 42, so one request and reply pair serves them
// all. They differ in what is tested: .10 is plain, .11 filters, .12 refuses a second client and
// .13 drops the first.
constexpr const char* kConverters =
    "[converter]\nip = 10.77.1.10/24\nmac = 00:1A:2B:01:00:10\ngeneration = 1\n"
    "[slave]\naddress = 1\nholding = 42\n"
    "[converter]\nip = 10.77.1.11/24\nmac = 00:1A:2B:01:00:11\ngeneration = 1\n"
    "filter = yes\nfilter_start = 10.77.1.2\nfilter_end = 10.77.1.9\n"
    "[slave]\naddress = 1\nholding = 42\n"
    "[converter]\nip = 10.77.1.12/24\nmac = 00:1A:2B:02:00:12\ngeneration = 2\nbaud_rate = 19200\n"
    "bus_baud = 19200\ndata_second = refuse\n"
    "[slave]\naddress = 1\nholding = 42\n"
    "[converter]\nip = 10.77.1.13/24\nmac = 00:1A:2B:01:00:13\ngeneration = 1\ndata_second = drop_first\n"
    "[slave]\naddress = 1\nholding = 42\n";

// Returns host byte order, which is why the constructor below applies htonl again.
std::uint32_t Address(const char* text) {
    in_addr parsed{};
    inet_pton(AF_INET, text, &parsed);
    return ntohl(parsed.s_addr);
}

// A TCP connection from `local` to `remote`:`port`, made in the namespace the thread is in.
class Connection {
public:
    // kClosed is an orderly end of stream and kReset an ECONNRESET. kOpen is everything else: a
    // timeout, another error, or data arriving where an end was expected.
    enum class End { kOpen, kClosed, kReset };

    // Does not throw: a failed bind or connect leaves connected() false, so tests assert on that
    // before using the connection.
    Connection(const char* local, const char* remote, std::uint16_t port)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(Address(local));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(Address(remote));
        // Binding first fixes the source address the converter sees, which the filter and
        // second-client tests depend on. The local port stays 0, so the kernel picks a free one.
        connected_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
                     ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }
    ~Connection() { ::close(fd_); }
    // A copy would close the same descriptor twice.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connected() const { return connected_; }

    bool Send(const Bytes& bytes) {
        // MSG_NOSIGNAL turns a write to a closed peer into a failed send; without it SIGPIPE would
        // end the test process. A partial send also counts as failure.
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    bool Send(const std::string& text) { return Send(Bytes(text.begin(), text.end())); }

    // What arrives until `count` bytes have, the connection ends or ten seconds pass.
    Bytes Read(std::size_t count) {
        Bytes bytes;
        while (bytes.size() < count) {
            pollfd polled{fd_, POLLIN, 0};
            // The ten seconds start anew for each chunk, as TCP may deliver a reply in pieces.
            if (::poll(&polled, 1, 10000) != 1) break;
            std::uint8_t buffer[512];
            // Never takes more than is still missing, so bytes beyond `count` stay queued for the
            // next call.
            const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
            if (n <= 0) break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

    // How the connection ends, waiting up to ten seconds for it to.
    End WaitForEnd() {
        // Consumes a byte if one is waiting and then reports kOpen, so read all expected replies
        // before calling this.
        pollfd polled{fd_, POLLIN, 0};
        if (::poll(&polled, 1, 10000) != 1) return End::kOpen;
        std::uint8_t byte = 0;
        const ssize_t n = ::recv(fd_, &byte, 1, 0);
        if (n == 0) return End::kClosed;
        return n < 0 && errno == ECONNRESET ? End::kReset : End::kOpen;
    }

    // Sends the request and takes the 7-byte reply.
    Bytes Exchange(const Bytes& request = kReadOne) {
        EXPECT_TRUE(Send(request));
        return Read(kReplyOne.size());
    }

private:
    int fd_;
    bool connected_ = false;
};

class SimDataPorts : public ::testing::Test {
protected:
    void SetUp() override {
        lab_.AddNamespace("pc");
        lab_.AddNamespace("conv");
        lab_.Link("pc", "eth0", "10.77.1.1/24", "conv", "eth0", "10.77.1.254/24");
        lab_.AddAddress("pc", "eth0", "10.77.1.5/24");  // inside the filter's range
        for (const char* converter : {"10.77.1.10/24", "10.77.1.11/24", "10.77.1.12/24", "10.77.1.13/24"}) {
            lab_.AddAddress("conv", "eth0", converter);
        }
        command_log_ = lab_.WriteFile("commands.log", "");
        simulator_ = &lab_.Spawn("conv", {CORVANE_SIM_EXECUTABLE, "--config", lab_.WriteFile("bus.ini", kConverters),
                                          "--command-log", command_log_});
        // The tests connect once without retrying, so the simulator has to be up before SetUp
        // returns.
        lab_.WaitForUdpPort("conv", 5000, simulator_);
    }

    NetnsLab lab_{"simbus"};
    lab::Process* simulator_ = nullptr;
    std::string command_log_;
};

TEST_F(SimDataPorts, AHandWrittenRequestGetsTheSlavesReplyAndReachesTheCommandLog) {
    // The client addresses are assigned only in "pc", so the sockets have to be created there for
    // bind to succeed.
    const auto inside = lab_.Enter("pc");
    Connection client("10.77.1.1", "10.77.1.10", 4001);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.Exchange(), kReplyOne);
    EXPECT_THAT(testing::ReadLines(command_log_, 1), Contains("10.77.1.10 bus 01 03 00 00 00 01 84 0A"));

    // The second generation at its baud rate of 19200, which matches its bus.
    Connection second("10.77.1.1", "10.77.1.12", 4001);
    ASSERT_TRUE(second.connected());
    EXPECT_EQ(second.Exchange(), kReplyOne);
}

TEST_F(SimDataPorts, TheIpFilterResetsConnectionsFromOutsideItsRange) {
    const auto inside = lab_.Enter("pc");
    Connection outside("10.77.1.1", "10.77.1.11", 4001);
    ASSERT_TRUE(outside.connected());  // the kernel accepts, the converter resets
    // The reset matters here: an orderly close would give kClosed, which is what the refusing
    // converter does below.
    EXPECT_EQ(outside.WaitForEnd(), Connection::End::kReset);

    Connection within("10.77.1.5", "10.77.1.11", 4001);
    ASSERT_TRUE(within.connected());
    EXPECT_EQ(within.Exchange(), kReplyOne);
    EXPECT_THAT(lab_.ReadLog(*simulator_), HasSubstr("reset: outside the IP filter 10.77.1.2-10.77.1.9"));
}

TEST_F(SimDataPorts, RefuseClosesASecondClientAtOnce) {
    const auto inside = lab_.Enter("pc");
    Connection first("10.77.1.1", "10.77.1.12", 4001);
    ASSERT_TRUE(first.connected());
    EXPECT_EQ(first.Exchange(), kReplyOne);  // taken: the port is held from here on

    Connection second("10.77.1.5", "10.77.1.12", 4001);
    ASSERT_TRUE(second.connected());
    // The second client gets a plain end of stream with no bytes before it; a single byte would
    // turn this into kOpen.
    EXPECT_EQ(second.WaitForEnd(), Connection::End::kClosed);
    // Refusing the newcomer must leave the first client's connection working.
    EXPECT_EQ(first.Exchange(), kReplyOne);
}

TEST_F(SimDataPorts, DropFirstHandsThePortToTheNewClient) {
    const auto inside = lab_.Enter("pc");
    Connection first("10.77.1.1", "10.77.1.13", 4001);
    ASSERT_TRUE(first.connected());
    EXPECT_EQ(first.Exchange(), kReplyOne);

    Connection second("10.77.1.5", "10.77.1.13", 4001);
    ASSERT_TRUE(second.connected());
    EXPECT_EQ(second.Exchange(), kReplyOne);
    // The first client has already read its whole reply, so the next thing on its socket can only
    // be the close.
    EXPECT_EQ(first.WaitForEnd(), Connection::End::kClosed);
}

TEST_F(SimDataPorts, ARestartDropsTheDataConnectionsAndMovesTheOperationPort) {
    const auto inside = lab_.Enter("pc");
    // Opened before the restart so that there is a data connection for it to drop.
    Connection data("10.77.1.1", "10.77.1.10", 4001);
    ASSERT_TRUE(data.connected());
    EXPECT_EQ(data.Exchange(), kReplyOne);

    Connection commands("10.77.1.1", "10.77.1.10", 5005);
    ASSERT_TRUE(commands.connected());
    ASSERT_TRUE(commands.Send("$SVP4002\r\n"));
    const std::string stored = "%SVPOK\r\n";
    // Reading exactly the 8 bytes of the answer leaves the stream empty for WaitForEnd below.
    EXPECT_EQ(commands.Read(stored.size()), Bytes(stored.begin(), stored.end()));
    ASSERT_TRUE(commands.Send("$SYCR\r\n"));

    EXPECT_EQ(data.WaitForEnd(), Connection::End::kClosed);
    // This also shows that $SYCR gets no answer, since a reply byte would give kOpen.
    EXPECT_EQ(commands.WaitForEnd(), Connection::End::kClosed);
    Connection moved("10.77.1.1", "10.77.1.10", 4002);
    ASSERT_TRUE(moved.connected());
    // The same slave now answers on 4002, the number sent with $SVP.
    EXPECT_EQ(moved.Exchange(), kReplyOne);
}

}  // namespace
}  // namespace corvane::sim
