// Searches over real sockets: a PC namespace joined to simulated converters by
// veth links. Nothing here touches the machine's own interfaces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "discovery/discovery.h"
#include "discovery/reply_decoder.h"
#include "fakes/counting_sockets.h"
#include "fakes/recording_message_box.h"
#include "lang/language.h"
#include "lang/tables/tables.h"
#include "platform/system/clock.h"
#include "ports/event_pump.h"
#include "platform/net/sockets.h"
#include "support/netns_lab.h"

namespace corvane::discovery {
namespace {

// Ten seconds of the search's millisecond tick counter, as this test's clock
// may see them: a tick started just before the next millisecond.
constexpr auto kTenTickSeconds = std::chrono::seconds(10) - std::chrono::milliseconds(1);

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t Ip(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a << 24 | b << 16 | c << 8 | d);
}

class CancellingProgress final : public ports::ProgressView {
public:
    void SetLabelNumber(int) override {}
    void SetCancelVisible(bool) override {}
    void SetInfinite(bool) override {}
    void SetText(const std::string&) override {}
    void ShowNonModal() override {}
    bool IsCancelled() override { return cancelAtPoll > 0 && ++polls >= cancelAtPoll; }
    void Finish() override { ++finishes; }
    int cancelAtPoll = 0;
    int polls = 0;
    int finishes = 0;
};

class NoEvents final : public ports::EventPump {
public:
    void ProcessMessages() override {}
};

// Runs a command inside a namespace of the lab and waits for it.
void RunIn(lab::NetnsLab& lab, const std::string& ns, const std::vector<std::string>& argv) {
    lab::Process& p = lab.Spawn(ns, argv);
    while (lab.Running(p)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(p.status, 0) << lab.ReadLog(p);
}

// The PC with two networks: 10.77.1.0/24 (two addresses of its own) and
// 10.77.2.0/24, both leading to the converters' namespace.
struct SearchLab : ::testing::Test {
    void SetUp() override {
        lab.AddNamespace("pc");
        lab.AddNamespace("dev");
        lab.Link("pc", "eth0", "10.77.1.1/24", "dev", "eth0", "10.77.1.254/24");
        lab.AddAddress("pc", "eth0", "10.77.1.2/24");
        lab.Link("pc", "eth1", "10.77.2.1/24", "dev", "eth1", "10.77.2.254/24");
    }

    // One search from inside the PC namespace; the sockets live and die there.
    void Search(const std::function<void(Discovery&)>& run) {
        auto inside = lab.Enter("pc");
        Discovery discovery({sockets, *clock, events, messages, progress, grid, texts});
        ASSERT_TRUE(discovery.StartWinsock());
        discovery.ResetList();
        run(discovery);
        addresses = discovery.SocketAddresses();
        devices.clear();
        for (int i = 0; i < discovery.Devices().Count(); ++i) devices.push_back(discovery.Devices().GetItem(i));
        discovery.StopWinsock();
    }

    const TEthernetItem* Find(const std::string& mac) const {
        for (const auto& d : devices) {
            if (d.MacAddress == mac) return &d;
        }
        return nullptr;
    }

    lab::NetnsLab lab{"disc"};
    fakes::CountingSockets sockets;
    std::unique_ptr<platform::Clock> clock = platform::CreateSystemClock();
    NoEvents events;
    fakes::RecordingMessageBox messages;
    CancellingProgress progress;
    TableGrid grid;
    lang::Language texts{lang::MainWindowTexts(), lang::kEnglish};
    std::vector<std::uint32_t> addresses;
    std::vector<TEthernetItem> devices;
};

constexpr const char* kThreeAndOneFarther =
    "[converter]\nip = 10.77.1.10/24\nmac = 00:1A:2B:01:00:10\ngeneration = 1\nname = Boiler room\n"
    "netmask = 255.255.255.0\ngateway = 10.77.1.254\n"
    "[converter]\nip = 10.77.1.11/24\nmac = 00:1A:2B:02:00:11\ngeneration = 2\nfirmware = NXR-730 2.10\n"
    "name = Pump station\npassword = yes\n"
    "[converter]\nip = 10.77.1.12/24\nmac = 00:1A:2B:02:00:12\ngeneration = 2\nfirmware = WiFi 2.13\n"
    "name = Yard WiFi\nport = 40000\n"
    "[converter]\nip = 10.77.2.10/24\nmac = 00:1A:2B:01:00:20\ngeneration = 1\nname = Warehouse\n";

TEST_F(SearchLab, BroadcastFindsEveryConverterOnceOnEveryNetwork) {
    lab.StartSimulator("dev", kThreeAndOneFarther);
    const auto start = Clock::now();
    Search([](Discovery& d) { d.BroadcastSearch(); });
    const auto took = Clock::now() - start;

    EXPECT_THAT(addresses, UnorderedElementsAre(Ip(10, 77, 1, 1), Ip(10, 77, 1, 2), Ip(10, 77, 2, 1)));
    EXPECT_THAT(messages.shown, IsEmpty());
    ASSERT_EQ(devices.size(), 4u);

    const TEthernetItem* first = Find("00:1A:2B:01:00:10");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->IpAddress, "10.77.1.10");
    EXPECT_EQ(first->DeviceName, "Boiler room");
    EXPECT_EQ(first->Netmask, "255.255.255.0");
    EXPECT_EQ(first->Gateway, "10.77.1.254");
    EXPECT_EQ(first->FirmwareGeneration(), 1);
    EXPECT_EQ(first->CommandPort, 5005);

    const TEthernetItem* second = Find("00:1A:2B:02:00:11");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->IpAddress, "10.77.1.11");
    EXPECT_TRUE(second->HasPassword);
    EXPECT_EQ(second->ModelText(), "NXR-730 2.1");

    const TEthernetItem* wifi = Find("00:1A:2B:02:00:12");
    ASSERT_TRUE(wifi);
    EXPECT_EQ(wifi->ModelKind, kModelWifi);
    EXPECT_EQ(wifi->CommandPort, 40000);

    const TEthernetItem* farther = Find("00:1A:2B:01:00:20");
    ASSERT_TRUE(farther);
    EXPECT_EQ(farther->IpAddress, "10.77.2.10");

    // Ten requests from each socket; every converter answered every request
    // it heard (each of the first network's two sockets), and only the first
    // reply of each converter was listed.
    for (const std::uint32_t a : addresses) EXPECT_EQ(sockets.sendsFrom[a], 10) << platform::FormatIpv4(a);
    EXPECT_GE(sockets.datagramsIn, 10 * (3 * 2 + 1));
    EXPECT_GE(took, kTenTickSeconds);
    EXPECT_EQ(progress.finishes, 1);
}

TEST_F(SearchLab, NoConverterLeavesTheListEmptyAfterTenSeconds) {
    const auto start = Clock::now();
    Search([](Discovery& d) { d.BroadcastSearch(); });
    EXPECT_GE(Clock::now() - start, kTenTickSeconds);
    EXPECT_THAT(devices, IsEmpty());
    EXPECT_EQ(grid.RowCount(), 2);
    for (const std::uint32_t a : addresses) EXPECT_EQ(sockets.sendsFrom[a], 10);
    EXPECT_EQ(sockets.datagramsIn, 0);
}

TEST_F(SearchLab, CancelEndsTheSearchWithinOnePass) {
    lab.StartSimulator("dev", kThreeAndOneFarther);
    progress.cancelAtPoll = 2;
    const auto start = Clock::now();
    Search([](Discovery& d) { d.BroadcastSearch(); });
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));  // far from the ten seconds
    EXPECT_EQ(progress.polls, 2);
    for (const std::uint32_t a : addresses) EXPECT_EQ(sockets.sendsFrom[a], 1);
}

TEST_F(SearchLab, SearchByIpReachesAConverterThatNoBroadcastReaches) {
    // 10.88.0.0/24 sits behind the converters' namespace, on a link of its
    // own, so broadcasts from the PC never reach it.
    lab.AddNamespace("far");
    lab.Link("dev", "far0", "10.88.0.254/24", "far", "far0", "");
    RunIn(lab, "pc", {"ip", "route", "add", "10.88.0.0/24", "via", "10.77.1.254"});
    lab.StartSimulator("dev",
                       "[converter]\nip = 10.77.1.10/24\nmac = 00:1A:2B:01:00:10\ngeneration = 1\n"
                       "[converter]\nip = 10.88.0.5/24\nmac = 00:1A:2B:02:00:88\ngeneration = 2\n"
                       "firmware = NXR-730 2.4\nname = Remote\n");

    Search([](Discovery& d) {
        d.BroadcastSearch();
        ASSERT_EQ(d.DeviceCount(), 1);
        d.SetStopSearch(false);
        d.SearchByIp("10.88.0.5");
        d.SetStopSearch(false);
        d.SearchByIp("10.77.1.10");  // listed already: no new row
    });
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].MacAddress, "00:1A:2B:02:00:88");
    EXPECT_EQ(devices[1].IpAddress, "10.88.0.5");
    EXPECT_EQ(devices[1].DeviceName, "Remote");
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.Cell(kColNumber, 2), "2");
}

TEST_F(SearchLab, CommandLineSearchPrintsTheConverters) {
    lab.StartSimulator("dev", kThreeAndOneFarther);
    lab::Process& cli = lab.Spawn("pc", {CORVANE_CLI_EXECUTABLE, "discover", "--tsv"});
    while (lab.Running(cli)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(cli.status, 0);
    const std::string out = lab.ReadLog(cli);
    EXPECT_NE(out.find("mac\tip\tname\tnetmask\tgateway\thas_password\tmodel\tfirmware\tgeneration\tcommand_port"),
              std::string::npos) << out;
    EXPECT_NE(out.find("00:1A:2B:01:00:10\t10.77.1.10\tBoiler room\t255.255.255.0\t10.77.1.254\tfalse\tNXR-730\t1.0\t1\t5005"),
              std::string::npos) << out;
    EXPECT_NE(out.find("00:1A:2B:02:00:11\t10.77.1.11\tPump station"), std::string::npos) << out;
    EXPECT_NE(out.find("00:1A:2B:01:00:20\t10.77.2.10\t"), std::string::npos) << out;
}

// ---- what a search must survive ----

// Datagrams that describe no converter: a flood of them reaches a search
// socket. Each kind would be listed as a new converter (its own MAC) if it
// were taken for a reply.
std::vector<std::vector<std::uint8_t>> FloodDatagrams(int count) {
    std::mt19937 random(7);
    std::vector<std::vector<std::uint8_t>> datagrams;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t mac[] = {kElementMac, 6, 0x02, 0xFF, 0x00, static_cast<std::uint8_t>(i >> 16),
                                    static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
        std::vector<std::uint8_t> d = {kLeadFirstGeneration};
        d.insert(d.end(), std::begin(mac), std::end(mac));
        switch (i % 6) {
            case 0: {  // noise
                d.resize(1 + random() % 255);
                for (auto& b : d) b = static_cast<std::uint8_t>(random());
                break;
            }
            case 1:  // a reply without its terminator
                d.push_back(0x00);
                break;
            case 2:  // an element that runs past the terminator
                d.insert(d.end(), {kElementDeviceName, 40, 'X', kTerminator});
                break;
            case 3: {
                // Longer than the receive buffer: its first 256 bytes alone
                // would be a reply (an unknown element fills them up to a
                // terminator at the last place), and so would the whole.
                d.insert(d.end(), {0x70, 244});
                d.resize(255, 'F');
                d.push_back(kTerminator);                  // index 255
                const std::size_t rest = i % 1000 == 3 ? 65000 : 1200;
                d.push_back(static_cast<std::uint8_t>(250));  // read whole: element 0x55 of 250 bytes
                d.resize(d.size() + 250, 'G');
                while (d.size() < rest) d.insert(d.end(), {0x71, 0});
                d.push_back(kTerminator);
                break;
            }
            case 4:  // nothing at all
                d.clear();
                break;
            default:  // the lead alone, then the terminator too soon
                d = {kLeadSecondGeneration, kElementMac, 6, 1, 2, kTerminator};
                break;
        }
        datagrams.push_back(std::move(d));
    }
    return datagrams;
}

TEST_F(SearchLab, AFloodOfGarbageAndOversizedDatagramsLeavesExactlyTheRealConverters) {
    lab.StartSimulator("dev",
                       "[converter]\nip = 10.77.1.10/24\nmac = 00:1A:2B:01:00:10\ngeneration = 1\n"
                       "[converter]\nip = 10.77.2.10/24\nmac = 00:1A:2B:02:00:20\ngeneration = 2\n"
                       "firmware = NXR-730 2.10\n");
    // A sender in the converters' namespace floods the first search socket
    // from the search's first request on, 10,000 datagrams in bursts.
    const auto flood = FloodDatagrams(10000);
    std::thread flooder;
    int floodSent = 0;
    sockets.onSend = [&](platform::Ipv4Endpoint local) {
        if (flooder.joinable() || local.address != Ip(10, 77, 1, 1)) return;
        flooder = std::thread([&, port = local.port] {
            auto inside = lab.Enter("dev");
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(Ip(10, 77, 1, 1));
            for (std::size_t i = 0; i < flood.size(); ++i) {
                if (::sendto(fd, flood[i].data(), flood[i].size(), 0, reinterpret_cast<const sockaddr*>(&to),
                             sizeof to) == static_cast<ssize_t>(flood[i].size())) {
                    ++floodSent;
                }
                if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::close(fd);
        });
    };
    Search([](Discovery& d) { d.BroadcastSearch(); });
    ASSERT_TRUE(flooder.joinable());
    flooder.join();

    EXPECT_EQ(floodSent, 10000);
    EXPECT_GT(sockets.datagramsIn, 1000) << "the flood reached the search";
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].MacAddress, "00:1A:2B:01:00:10");
    EXPECT_EQ(devices[0].IpAddress, "10.77.1.10");
    EXPECT_EQ(devices[1].MacAddress, "00:1A:2B:02:00:20");
    EXPECT_EQ(devices[1].IpAddress, "10.77.2.10");
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_THAT(messages.shown, IsEmpty());
    // The search kept its ten one-second cycles and ended once.
    for (const std::uint32_t a : addresses) EXPECT_EQ(sockets.sendsFrom[a], 10) << platform::FormatIpv4(a);
    EXPECT_EQ(progress.finishes, 1);
}

// The list keys on the MAC address: of 300 converters that share one, the
// first reply is listed and every other is taken for a repeat.
TEST_F(SearchLab, ThreeHundredConvertersWithOneMacAreListedOnce) {
    lab.AddAddress("pc", "eth0", "10.77.16.1/20");
    lab.AddAddress("dev", "eth0", "10.77.31.254/20");
    std::string ini;
    std::vector<std::string> ips;
    for (int i = 0; i < 300; ++i) {
        ips.push_back("10.77." + std::to_string(17 + i / 200) + "." + std::to_string(1 + i % 200));
        ini += "[converter]\nip = " + ips.back() + "/20\nmac = 00:1A:2B:00:00:01\ngeneration = " +
               std::to_string(1 + i % 2) + "\nname = Copy " + std::to_string(i) + "\n";
    }
    lab.StartSimulator("dev", ini);
    Search([](Discovery& d) { d.BroadcastSearch(); });

    EXPECT_GE(sockets.datagramsIn, 300) << "every converter answered";
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].MacAddress, "00:1A:2B:00:00:01");
    EXPECT_THAT(ips, ::testing::Contains(devices[0].IpAddress));
    EXPECT_EQ(devices[0].DeviceName, "Copy " + std::to_string(std::find(ips.begin(), ips.end(),
                                                                        devices[0].IpAddress) - ips.begin()));
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cell(kColNumber, 1), "1");
    EXPECT_EQ(grid.Cell(kColMac, 1), "00:1A:2B:00:00:01");
    EXPECT_EQ(grid.Cell(kColIp, 1), devices[0].IpAddress);
    EXPECT_THAT(messages.shown, IsEmpty());
    EXPECT_EQ(progress.finishes, 1);
}

}  // namespace
}  // namespace corvane::discovery
