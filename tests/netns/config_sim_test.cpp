// The configuration models of both generations through the real transport
// libraries, against corvane-sim's converters, in a PC namespace joined to
// the converters' namespace by a veth link. Every failure the protocols know
// is produced by a converter's fault switch and must give its message and
// result. The waits here are real: a missing reply costs five seconds, so
// each case is its own test and ctest can run them side by side.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/config_model_v1.h"
#include "config/config_model_v2.h"
#include "config/tea.h"
#include "config/tvx_network.h"
#include "fakes/recording_message_box.h"
#include "lang/language.h"
#include "lang/tables/tables.h"
#include "platform/system/clock.h"
#include "ports/event_pump.h"
#include "sim/core/config.h"
#include "support/file_text.h"
#include "support/netns_lab.h"
#include "transport/library_loader.h"

namespace corvane::config {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* kAddress = "10.78.1.10";
constexpr int kPort = 5005;
constexpr int kConnectTimeoutMs = 25000;  // what the configuration window allows

// Texts of the configuration window in English.
constexpr const char* kInvalidPassword = "Invalid password";
constexpr const char* kTimeOut = "Converter exceeded the response time";
constexpr const char* kCommunicationError = "Communication Error";
constexpr const char* kRefused = "WinSock error 10061: Connection refused.";

// One converter at kAddress; `extra` adds or overrides keys.
std::string Converter(int generation, const std::string& extra = "") {
    return "[converter]\n"
           "ip = 10.78.1.10/24\n"
           "mac = 00:1A:2B:01:00:10\n"
           "generation = " + std::to_string(generation) + "\n"
           "firmware = " + (generation == 1 ? "1.07" : "NXR-730 2.10") + "\n"
           "model = PLMA-902\n"
           "name = Boiler room\n"
           "gateway = 10.78.1.254\n" + extra;
}

// What Converter() holds, as the models read it (the first generation
// replaces the model name PLMA-902).
ConfigMemo Initial(int generation) {
    ConfigMemo m;
    m.SetModelName(generation == 1 ? "NXR-730" : "PLMA-902");
    m.SetFirmwareVersion(generation == 1 ? "1.07" : "");
    m.SetDeviceName("Boiler room");
    m.SetIpMode(0);
    m.SetIpAddress(kAddress);
    m.SetNetmask("255.255.255.0");
    m.SetGateway("10.78.1.254");
    m.SetCommandPort(kPort);
    m.SetListenPort(4001);
    m.SetIpFilter(false);
    m.SetFilterStartIp("0.0.0.0");
    m.SetFilterEndIp("0.0.0.0");
    if (generation != 1) {
        m.SetBaudRate(9600);
        m.SetPackTimeout(10);
    }
    return m;
}

void ExpectSameSettings(const ConfigMemo& actual, const ConfigMemo& expected) {
    EXPECT_EQ(actual.GetModelName(), expected.GetModelName());
    EXPECT_EQ(actual.GetFirmwareVersion(), expected.GetFirmwareVersion());
    EXPECT_EQ(actual.GetDeviceName(), expected.GetDeviceName());
    EXPECT_EQ(actual.GetIpMode(), expected.GetIpMode());
    EXPECT_EQ(actual.GetIpAddress(), expected.GetIpAddress());
    EXPECT_EQ(actual.GetNetmask(), expected.GetNetmask());
    EXPECT_EQ(actual.GetGateway(), expected.GetGateway());
    EXPECT_EQ(actual.GetCommandPort(), expected.GetCommandPort());
    EXPECT_EQ(actual.GetListenPort(), expected.GetListenPort());
    EXPECT_EQ(actual.GetIpFilter(), expected.GetIpFilter());
    EXPECT_EQ(actual.GetPasswordEnabled(), expected.GetPasswordEnabled());
    EXPECT_EQ(actual.GetFilterStartIp(), expected.GetFilterStartIp());
    EXPECT_EQ(actual.GetFilterEndIp(), expected.GetFilterEndIp());
    EXPECT_EQ(actual.GetBaudRate(), expected.GetBaudRate());
    EXPECT_EQ(actual.GetPackTimeout(), expected.GetPackTimeout());
}

// The windows' event handling, as far as the binding can tell: it counts
// how often the binding let events through.
class CountingPump final : public ports::EventPump {
public:
    void ProcessMessages() override { ++calls; }
    int calls = 0;
};

class ConfigSim : public ::testing::Test {
protected:
    ConfigSim() {
        lab_.AddNamespace("pc");
        lab_.AddNamespace("dev");
        lab_.Link("pc", "eth0", "10.78.1.1/24", "dev", "eth0", "10.78.1.254/24");
    }

    // Starts corvane-sim with `ini` and moves this thread (and the library's
    // connection threads it starts) into the PC namespace.
    void Start(const std::string& ini) {
        for (const sim::ConverterSettings& converter : sim::ParseConfig(ini)) {
            lab_.AddAddress("dev", "eth0", sim::InterfaceAddressText(converter));
        }
        command_log_ = lab_.WriteFile("commands.log", "");
        lab::Process& simulator = lab_.Spawn(
            "dev", {CORVANE_SIM_EXECUTABLE, "--config", lab_.WriteFile("converters.ini", ini), "--command-log",
                    command_log_});
        lab_.WaitForUdpPort("dev", 5000, &simulator);
        inside_.emplace(lab_.Enter("pc"));
    }

    // A model of `generation` over a fresh binding of that generation's library.
    std::unique_ptr<ConfigModel> Model(int generation) {
        auto network = std::make_unique<TvxNetwork>(generation == 1 ? CORVANE_LIBRARY_V1 : CORVANE_LIBRARY_V2,
                                                    BindingServices{plain_, pump_, {}});
        std::unique_ptr<ConfigModel> model;
        if (generation == 1) {
            model = std::make_unique<ConfigModelConvV1>(std::move(network), ModelServices{messages_, *clock_});
        } else {
            model = std::make_unique<ConfigModelConvV2>(std::move(network), ModelServices{messages_, *clock_});
        }
        model->SetLanguage(&texts_);
        return model;
    }

    // A connected model; the test fails when it does not connect.
    std::unique_ptr<ConfigModel> Connected(int generation, const char* address = kAddress, int port = kPort) {
        auto model = Model(generation);
        EXPECT_TRUE(model->Open(address, port, kConnectTimeoutMs));
        return model;
    }

    // The command log: the converter's address, a blank, the command; with
    // `atLeast`, once it holds that many lines (the last command, such as a
    // restart, may have been sent just now and not yet logged).
    std::vector<std::string> Commands(std::size_t atLeast = 0) const {
        return corvane::testing::ReadLines(command_log_, atLeast);
    }

    std::string Text(const char* key) const { return texts_.GetText(key); }

    // Every message shown, with caption "Error", kind error, OK only.
    std::vector<std::string> Errors() const {
        std::vector<std::string> texts;
        for (const fakes::ShownMessage& m : messages_.shown) {
            EXPECT_EQ(m.caption, "Error");
            EXPECT_EQ(m.kind, ports::MsgKind::Error);
            EXPECT_EQ(m.buttons, ports::kMsgOk);
            texts.push_back(m.text);
        }
        return texts;
    }

    // The discovery reply of the converter at `address`, from that address.
    std::vector<std::uint8_t> Discover(const char* address) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(5000);
        ::inet_pton(AF_INET, address, &to.sin_addr);
        const std::uint8_t request[] = {0x55, 0x01, 0xAA};
        ::sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        std::vector<std::uint8_t> reply;
        pollfd polled{fd, POLLIN, 0};
        if (::poll(&polled, 1, 3000) == 1) {
            std::uint8_t buffer[512];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n > 0 && from.sin_addr.s_addr == to.sin_addr.s_addr) reply.assign(buffer, buffer + n);
        }
        ::close(fd);
        return reply;
    }

    lab::NetnsLab lab_{"cfgsim"};
    std::string command_log_;
    std::optional<lab::NetnsLab::Guard> inside_;
    fakes::RecordingMessageBox messages_;
    fakes::RecordingMessageBox plain_;
    CountingPump pump_;
    std::unique_ptr<platform::Clock> clock_ = platform::CreateSystemClock();
    lang::Language texts_{lang::ConfigWindowTexts(), lang::kEnglish};
};

// The command port element of a discovery reply (type 12, two bytes).
bool AnnouncesPort(const std::vector<std::uint8_t>& reply, int port) {
    const std::vector<std::uint8_t> element = {12, 2, static_cast<std::uint8_t>(port >> 8),
                                               static_cast<std::uint8_t>(port)};
    return std::search(reply.begin(), reply.end(), element.begin(), element.end()) != reply.end();
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// True once no TCP socket of the calling thread's network namespace is
// connected to `address`:`port` any more (a connection reset by the peer
// leaves the kernel's table at once; one the peer closed stays in CLOSE_WAIT
// until its owner closes it). Waits up to ten seconds.
bool KernelDroppedConnectionsTo(const char* address, int port) {
    in_addr peer{};
    ::inet_pton(AF_INET, address, &peer);
    char remote[16];
    std::snprintf(remote, sizeof remote, "%08X:%04X", peer.s_addr, static_cast<unsigned>(port));
    for (int i = 0; i < 1000; ++i) {
        std::ifstream table("/proc/thread-self/net/tcp");
        bool found = false;
        for (std::string line; std::getline(table, line);) {
            if (line.find(remote) != std::string::npos) found = true;
        }
        if (!found) return true;
        SleepMs(10);
    }
    return false;
}

// The system waits this long after a restart before it searches again.
constexpr int kAfterRestartMs = 2000;

// ---- whole sessions ----

TEST_F(ConfigSim, FirstGenerationWithPasswordReadsWritesRestartsAndComesBackChanged) {
    Start(Converter(1, "password = yes\npassword_text = s3cret\n"));
    const ConfigMemo initial = Initial(1);
    ConfigMemo desired = initial;
    desired.SetDeviceName("Pump station");
    desired.SetIpAddress("10.78.1.20");
    desired.SetCommandPort(6006);
    desired.SetListenPort(502);
    desired.SetIpFilter(true);
    desired.SetFilterStartIp("10.78.1.2");
    desired.SetFilterEndIp("10.78.1.9");
    desired.SetPasswordEnabled(true);
    desired.SetPassword("n3w");
    {
        auto model = Connected(1);
        ASSERT_TRUE(model->Login("s3cret", true));
        ConfigMemo read;
        ASSERT_TRUE(model->ReadSettings(read));
        ExpectSameSettings(read, initial);
        ASSERT_TRUE(model->WriteSettings(read, desired));
        ASSERT_TRUE(model->Restart());
    }
    const std::string login = "10.78.1.10 $LOG" + TEA(LoginKeySetting()).EncipherText("s3cret");
    EXPECT_THAT(Commands(20),
                ElementsAre(login, "10.78.1.10 $GBM", "10.78.1.10 $GBV", "10.78.1.10 $GBN", "10.78.1.10 $GLC",
                            "10.78.1.10 $GLI", "10.78.1.10 $GLN", "10.78.1.10 $GLG", "10.78.1.10 $GBC",
                            "10.78.1.10 $GVP", "10.78.1.10 $GOF", "10.78.1.10 $GOI",
                            "10.78.1.10 $SBNPump station", "10.78.1.10 $SLI10.78.1.20", "10.78.1.10 $SBC6006",
                            "10.78.1.10 $SVP502", "10.78.1.10 $SBPn3w", "10.78.1.10 $SOF1",
                            "10.78.1.10 $SOI10.78.1.2:10.78.1.9", "10.78.1.10 $SYCR"));

    SleepMs(kAfterRestartMs);
    EXPECT_TRUE(AnnouncesPort(Discover("10.78.1.20"), 6006));
    auto model = Connected(1, "10.78.1.20", 6006);
    EXPECT_FALSE(model->Login("s3cret", true)) << "the new password replaces the old one";
    model = Connected(1, "10.78.1.20", 6006);
    ASSERT_TRUE(model->Login("n3w", true));
    ConfigMemo after;
    ASSERT_TRUE(model->ReadSettings(after));
    desired.SetPasswordEnabled(false);  // never read by the first generation
    desired.SetPassword("");
    ExpectSameSettings(after, desired);
    EXPECT_THAT(Errors(), ElementsAre(kInvalidPassword));
}

TEST_F(ConfigSim, SecondGenerationWithoutPasswordReadsWritesRestartsAndComesBackChanged) {
    Start(Converter(2));
    const ConfigMemo initial = Initial(2);
    ConfigMemo desired = initial;
    desired.SetDeviceName("Pump station");
    desired.SetIpAddress("10.78.1.21");
    desired.SetCommandPort(6007);
    desired.SetBaudRate(115200);
    desired.SetPackTimeout(50);
    desired.SetIpFilter(true);
    desired.SetFilterStartIp("10.78.1.2");
    desired.SetFilterEndIp("10.78.1.9");
    desired.SetPasswordEnabled(true);
    desired.SetPassword("pw2");
    {
        auto model = Connected(2);
        ASSERT_TRUE(model->Login("", false));
        ConfigMemo read;
        ASSERT_TRUE(model->ReadSettings(read));
        ExpectSameSettings(read, initial);
        ASSERT_TRUE(model->WriteSettings(read, desired));
        ASSERT_TRUE(model->Restart());
    }
    const std::vector<std::string> commands = Commands(3);
    ASSERT_EQ(commands.size(), 3u) << "no login without a password: read, write, restart";
    EXPECT_EQ(commands[0], "10.78.1.10 05 00 00");
    EXPECT_THAT(commands[1], StartsWith("10.78.1.10 04 00 "));
    EXPECT_EQ(commands[2], "10.78.1.10 02 00 00");

    SleepMs(kAfterRestartMs);
    EXPECT_TRUE(AnnouncesPort(Discover("10.78.1.21"), 6007));
    auto model = Connected(2, "10.78.1.21", 6007);
    EXPECT_FALSE(model->Login("wrong", true));
    ASSERT_TRUE(model->Login("pw2", true));
    ConfigMemo after;
    ASSERT_TRUE(model->ReadSettings(after));
    desired.SetPassword("");  // never read
    ExpectSameSettings(after, desired);
    EXPECT_THAT(Errors(), ElementsAre(kInvalidPassword));
    EXPECT_EQ(Commands().back(), "10.78.1.21 05 00 00");
}

// ---- logins ----

TEST_F(ConfigSim, LoginsOfBothGenerations) {
    // Two converters of each generation: one without a password, one with
    // "s3cret", one that refuses everybody.
    std::string ini;
    const char* last[] = {"10", "11", "12", "20", "21", "22"};
    const char* extra[] = {"", "password = yes\npassword_text = s3cret\n", "wrong_password = yes\n"};
    for (int i = 0; i < 6; ++i) {
        ini += std::string("[converter]\nip = 10.78.1.") + last[i] + "/24\nmac = 00:1A:2B:01:00:" + last[i] +
               "\ngeneration = " + (i < 3 ? "1" : "2") + "\n" + extra[i % 3];
    }
    Start(ini);
    struct Case {
        int generation;
        const char* address;
        const char* password;
        bool use_password;
        bool accepted;
    };
    const Case cases[] = {
        {1, "10.78.1.10", "", false, true},         {1, "10.78.1.11", "s3cret", true, true},
        {1, "10.78.1.11", "S3cret", true, false},   {1, "10.78.1.11", "", false, false},
        {1, "10.78.1.12", "", false, false},        {2, "10.78.1.20", "", false, true},
        {2, "10.78.1.21", "s3cret", true, true},    {2, "10.78.1.21", "s3cre", true, false},
        {2, "10.78.1.22", "whatever", true, false},
    };
    for (const Case& c : cases) {
        messages_.shown.clear();
        auto model = Connected(c.generation, c.address);
        EXPECT_EQ(model->Login(c.password, c.use_password), c.accepted) << c.address << " " << c.password;
        EXPECT_EQ(Errors(), c.accepted ? std::vector<std::string>{} : std::vector<std::string>{kInvalidPassword})
            << c.address << " " << c.password;
    }
    // The first generation always logs in ("$LOG" alone without a password);
    // the second sends nothing when there is no password.
    const std::vector<std::string> commands = Commands();
    EXPECT_EQ(commands[0], "10.78.1.10 $LOG");
    EXPECT_EQ(commands[3], "10.78.1.11 $LOG");
    EXPECT_EQ(commands[5], "10.78.1.21 01 00 08 73 33 63 72 65 74 00 00");
    EXPECT_EQ(commands.size(), 8u);
}

// The libraries' own login (EthernetOpenLogin), which the configuration does
// not use: the first generation's separate login connection with the password
// in clear, the second generation's login message on the one connection.
TEST_F(ConfigSim, TheLibrariesOwnLoginsReachTheConverter) {
    Start("[converter]\nip = 10.78.1.10/24\nmac = 00:1A:2B:01:00:10\ngeneration = 1\n"
          "password = yes\npassword_text = s3cret\nlogin_port = 5006\n"
          "[converter]\nip = 10.78.1.20/24\nmac = 00:1A:2B:01:00:20\ngeneration = 2\n"
          "password = yes\npassword_text = s3cret\n");
    struct Case {
        const char* library;
        const char* address;
        int login_port;
        const char* password;
        bool accepted;
    };
    const Case cases[] = {
        {CORVANE_LIBRARY_V1, "10.78.1.10", 5006, "s3cret", true},
        {CORVANE_LIBRARY_V1, "10.78.1.10", 5006, "s3cre", false},
        {CORVANE_LIBRARY_V2, "10.78.1.20", 0, "s3cret", true},
        {CORVANE_LIBRARY_V2, "10.78.1.20", 0, "s3cret!", false},
    };
    for (const Case& c : cases) {
        const transport::testing::LibraryLoader library(c.library);
        const std::int32_t handle = library.OpenLogin(c.address, kPort, c.login_port, c.password, 5000, 0);
        if (c.accepted) {
            EXPECT_GT(handle, 0) << c.address << " " << c.password;
            library.Close(handle);
        } else {
            EXPECT_EQ(handle, -1) << c.address << " " << c.password;
            EXPECT_EQ(library.ErrorOf(-1).text, "Invalid Password");
        }
    }
    EXPECT_THAT(Commands(), ElementsAre("10.78.1.10 login port: $LOGs3cret", "10.78.1.10 login port: $LOGs3cre",
                                        "10.78.1.20 01 00 08 73 33 63 72 65 74 00 00",
                                        "10.78.1.20 01 00 08 73 33 63 72 65 74 21 00"));
}

// The first generation's framed transfer (the library's default port type,
// which the configuration switches off): a scrambled packet is answered with
// one, and the library unscrambles it, header included.
TEST_F(ConfigSim, FirstGenerationFramedTransferThroughTheLibrary) {
    Start(Converter(1));
    const transport::testing::LibraryLoader library(CORVANE_LIBRARY_V1);
    const std::int32_t handle = library.Open(kAddress, kPort, 5000, 0);
    ASSERT_GT(handle, 0);
    const std::string command = "$GBN\r\n";
    ASSERT_TRUE(library.WriteBytes(handle, std::vector<std::uint8_t>(command.begin(), command.end()), 0));
    std::vector<std::uint8_t> reply;
    for (int i = 0; i < 500 && reply.empty(); ++i) {
        reply = library.ReadAvailable(handle);
        if (reply.empty()) SleepMs(10);
    }
    const std::string expected = std::string("\x00\x11", 2) + "%GBNBoiler room\r\n";
    EXPECT_EQ(std::string(reply.begin(), reply.end()), expected);
    library.Close(handle);
    EXPECT_THAT(Commands(), ElementsAre("10.78.1.10 $GBN"));
}

// ---- secrets ----

// The second generation's trace file gets its open and close lines and its
// errors, never a password: not on a refused login, an accepted one, a
// password change, nor the library's own refused login.
TEST_F(ConfigSim, PasswordsNeverReachTheTraceFile) {
    const std::string data = lab_.WriteFile("marker", "");
    const std::string home = data.substr(0, data.rfind('/')) + "/data";
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    Start(Converter(2, "password = yes\npassword_text = s3cretA\n"));
    {
        auto model = Connected(2);
        EXPECT_FALSE(model->Login("Wr0ngPw", true));
    }
    {
        auto model = Connected(2);
        ASSERT_TRUE(model->Login("s3cretA", true));
        ConfigMemo desired = Initial(2);
        desired.SetPasswordEnabled(true);
        desired.SetPassword("n3wPassB");
        EXPECT_TRUE(model->WriteSettings(Initial(2), desired));
    }
    {
        const transport::testing::LibraryLoader library(CORVANE_LIBRARY_V2);
        EXPECT_EQ(library.OpenLogin(kAddress, kPort, 0, "Wr0ngPw", 5000, 0), -1);
    }
    if (previous != nullptr) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");

    std::string traces;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        traces += std::string(std::istreambuf_iterator<char>(file), {});
    }
    EXPECT_NE(traces.find("Opening 10.78.1.10"), std::string::npos) << "the trace file was written:\n" << traces;
    for (const char* secret : {"s3cretA", "Wr0ngPw", "n3wPassB", "73 33 63", "733363"}) {
        EXPECT_EQ(traces.find(secret), std::string::npos) << secret << " in:\n" << traces;
    }
    EXPECT_THAT(Errors(), ElementsAre(kInvalidPassword));
}

// ---- failures of the first generation ----

TEST_F(ConfigSim, ARefusedConnectionShowsTheLibrarysText) {
    Start(Converter(1));
    for (const int generation : {1, 2}) {
        messages_.shown.clear();
        auto model = Model(generation);
        EXPECT_FALSE(model->Open(kAddress, 5999, kConnectTimeoutMs)) << generation;
        EXPECT_THAT(Errors(), ElementsAre(kRefused)) << generation;
    }
    EXPECT_THAT(plain_.shown, IsEmpty());
}

// A host that never answers the connection request: the PC's second network
// leads to a namespace without addresses, and the PC believes 10.78.2.9 to
// be there (a fixed neighbour entry), so its SYNs vanish without a reply or
// an ICMP error. The attempt ends at its time-out with a message, and the
// windows' events go on being handled all the while.
TEST_F(ConfigSim, AHostThatNeverAnswersTimesOutWhileTheWindowsStayLive) {
    lab_.AddNamespace("void");
    lab_.Link("pc", "eth1", "10.78.2.1/24", "void", "eth0", "");
    lab::Process& neighbour = lab_.Spawn(
        "pc", {"ip", "neigh", "replace", "10.78.2.9", "lladdr", "02:00:00:00:02:09", "dev", "eth1", "nud", "permanent"});
    while (lab_.Running(neighbour)) SleepMs(5);
    ASSERT_EQ(neighbour.status, 0) << lab_.ReadLog(neighbour);
    Start(Converter(1));
    for (const int generation : {1, 2}) {
        messages_.shown.clear();
        pump_.calls = 0;
        auto model = Model(generation);
        EXPECT_FALSE(model->Open("10.78.2.9", kPort, 1500)) << generation;
        EXPECT_THAT(Errors(), ElementsAre(Text("CONNECT_ERROR"))) << generation;
        EXPECT_GT(pump_.calls, 2) << "events are handled during the wait, not only after it";
    }
    EXPECT_EQ(Text("CONNECT_ERROR"), "Unable to connect to converter");
    EXPECT_THAT(plain_.shown, IsEmpty());
    EXPECT_THAT(Commands(), IsEmpty());
}

// Silence refuses nothing: an unanswered login is a time-out.
TEST_F(ConfigSim, FirstGenerationUnansweredLoginIsATimeOut) {
    Start(Converter(1, "silent_on = 1\n"));
    auto model = Connected(1);
    EXPECT_FALSE(model->Login("", false));
    EXPECT_THAT(Errors(), ElementsAre(kTimeOut));
}

// A reply cut after its prefix and a byte (no line end) is no value: the
// read fails there, and nothing after it is asked.
TEST_F(ConfigSim, FirstGenerationReplyThatIsNotWholeFailsTheRead) {
    Start(Converter(1, "garble_on = 2\n"));  // the first read, $GBM
    auto model = Connected(1);
    ASSERT_TRUE(model->Login("", false));
    ConfigMemo read;
    EXPECT_FALSE(model->ReadSettings(read));
    EXPECT_EQ(model->LastErrorKey(), ConfigModel::kBadReplyKey);
    EXPECT_EQ(read.GetModelName(), "");
    EXPECT_THAT(Commands(), ElementsAre("10.78.1.10 $LOG", ::testing::StartsWith("10.78.1.10 $GBM")));
    EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(ConfigSim, FirstGenerationReadStopsAtTheFirstUnansweredCommand) {
    Start(Converter(1, "silent_on = 7\n"));  // the login, five reads, then silence
    auto model = Connected(1);
    ASSERT_TRUE(model->Login("", false));
    ConfigMemo read;
    EXPECT_FALSE(model->ReadSettings(read));
    EXPECT_THAT(Errors(), IsEmpty()) << "the window reports it";
    EXPECT_EQ(read.GetModelName(), "NXR-730");
    EXPECT_EQ(read.GetIpAddress(), kAddress);
    EXPECT_EQ(read.GetNetmask(), "") << "the sixth read got no reply";
    EXPECT_EQ(read.GetGateway(), "");
    EXPECT_EQ(Commands().size(), 7u) << "nothing after the unanswered read";
    EXPECT_EQ(Commands().back(), "10.78.1.10 $GLN  [no reply: silent_on]");
}

TEST_F(ConfigSim, FirstGenerationRefusedWriteNamesItsField) {
    Start(Converter(1, "refuse_writes = yes\n"));
    auto model = Connected(1);
    ASSERT_TRUE(model->Login("", false));
    ConfigMemo desired = Initial(1);
    desired.SetDeviceName("Pump station");
    desired.SetCommandPort(6006);
    EXPECT_FALSE(model->WriteSettings(Initial(1), desired));
    EXPECT_THAT(Errors(), ElementsAre(Text("WRONG_VALUE") + Text("DEVICE_NAME")));
    EXPECT_EQ(Text("WRONG_VALUE") + Text("DEVICE_NAME"), "Wrong value: Converter Name");
    EXPECT_THAT(Commands(), ElementsAre("10.78.1.10 $LOG", "10.78.1.10 $SBNPump station"));
}

TEST_F(ConfigSim, FirstGenerationWriteUnansweredMidwayKeepsWhatWasWritten) {
    Start(Converter(1, "silent_on = 4\n"));  // the login, two writes, then silence
    auto model = Connected(1);
    ASSERT_TRUE(model->Login("", false));
    ConfigMemo desired = Initial(1);
    desired.SetDeviceName("Pump station");
    desired.SetIpAddress("10.78.1.30");
    desired.SetCommandPort(6006);
    desired.SetListenPort(502);
    EXPECT_FALSE(model->WriteSettings(Initial(1), desired));
    EXPECT_THAT(Errors(), ElementsAre(kCommunicationError));
    EXPECT_THAT(Commands(), ElementsAre("10.78.1.10 $LOG", "10.78.1.10 $SBNPump station",
                                        "10.78.1.10 $SLI10.78.1.30", "10.78.1.10 $SBC6006  [no reply: silent_on]"))
        << "the listen port is never sent";

    // The connection stays open; the converter kept the first two.
    ConfigMemo read;
    ASSERT_TRUE(model->ReadSettings(read));
    EXPECT_EQ(read.GetDeviceName(), "Pump station");
    EXPECT_EQ(read.GetIpAddress(), "10.78.1.30");
    EXPECT_EQ(read.GetCommandPort(), kPort);
    EXPECT_EQ(read.GetListenPort(), 4001);
}

TEST_F(ConfigSim, FirstGenerationReplyAfterFourPointNineSecondsIsTaken) {
    Start(Converter(1, "delay_ms = 4900\ndelay_on = 2\n"));  // the first read
    auto model = Connected(1);
    ASSERT_TRUE(model->Login("", false));
    ConfigMemo read;
    ASSERT_TRUE(model->ReadSettings(read));
    ExpectSameSettings(read, Initial(1));
    EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(ConfigSim, FirstGenerationReplyAfterFivePointOneSecondsIsNotTakenNorMistaken) {
    Start(Converter(1, "delay_ms = 5100\ndelay_on = 2\n"));
    auto model = Connected(1);
    ASSERT_TRUE(model->Login("", false));
    ConfigMemo read;
    EXPECT_FALSE(model->ReadSettings(read));
    EXPECT_EQ(read.GetModelName(), "");
    // The late reply arrives before the next command; its flush drops it, so
    // every reply of the next read is its own command's.
    SleepMs(500);
    ConfigMemo again;
    ASSERT_TRUE(model->ReadSettings(again));
    ExpectSameSettings(again, Initial(1));
    EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(ConfigSim, FirstGenerationSplitAcknowledgementIsAWrongValue) {
    Start(Converter(1, "split_on = 2\n"));  // the first write
    auto model = Connected(1);
    ASSERT_TRUE(model->Login("", false));
    ConfigMemo desired = Initial(1);
    desired.SetListenPort(502);
    desired.SetGateway("10.78.1.253");
    EXPECT_FALSE(model->WriteSettings(Initial(1), desired));
    EXPECT_THAT(Errors(), ElementsAre(Text("WRONG_VALUE") + Text("GATEWAY")));
    EXPECT_THAT(Commands(), ElementsAre("10.78.1.10 $LOG", "10.78.1.10 $SLG10.78.1.253"));
}

TEST_F(ConfigSim, FirstGenerationConnectionClosedMidRead) {
    Start(Converter(1, "close_after = 4\n"));  // the login and three reads
    auto model = Connected(1);
    ASSERT_TRUE(model->Login("", false));
    ConfigMemo read;
    EXPECT_FALSE(model->ReadSettings(read));
    EXPECT_EQ(read.GetDeviceName(), "Boiler room");
    EXPECT_EQ(read.GetIpMode(), 0);
    EXPECT_EQ(read.GetIpAddress(), "");
    EXPECT_THAT(Errors(), IsEmpty());
}

// ---- failures of the second generation ----

TEST_F(ConfigSim, SecondGenerationUnansweredLoginIsATimeOut) {
    Start(Converter(2, "password = yes\nsilent_on = 1\n"));
    auto model = Connected(2);
    EXPECT_FALSE(model->Login("admin", true));
    EXPECT_THAT(Errors(), ElementsAre(kTimeOut));
}

TEST_F(ConfigSim, SecondGenerationRequestsThatCannotBeSentAreCommunicationErrors) {
    // The converter resets each connection 500 ms after accepting it (well
    // after the open's first 100 ms step, so that the open itself never
    // meets the reset, however busy the machine). Once the reset has reached
    // the PC's kernel nothing can be sent on that connection any more,
    // whether or not the library's thread has seen it yet: the request fails
    // at once instead of waiting for a reply.
    Start(Converter(2, "password = yes\nhang_up_ms = 500\nhang_up_reset = yes\n"));
    auto login = Connected(2);
    ASSERT_TRUE(KernelDroppedConnectionsTo(kAddress, kPort));
    EXPECT_FALSE(login->Login("admin", true));
    auto read = Connected(2);
    ASSERT_TRUE(KernelDroppedConnectionsTo(kAddress, kPort));
    ConfigMemo record;
    EXPECT_FALSE(read->ReadSettings(record));
    EXPECT_THAT(Errors(), ElementsAre(kCommunicationError, kCommunicationError));
    EXPECT_THAT(Commands(), IsEmpty());
}

TEST_F(ConfigSim, SecondGenerationUnansweredReadShowsNothing) {
    Start(Converter(2, "silent_on = 1\n"));
    auto model = Connected(2);
    ConfigMemo read;
    EXPECT_FALSE(model->ReadSettings(read));
    EXPECT_THAT(Errors(), IsEmpty()) << "the window reports it";
}

TEST_F(ConfigSim, SecondGenerationRefusedWriteChangesNothing) {
    Start(Converter(2, "refuse_writes = yes\n"));
    auto model = Connected(2);
    ConfigMemo desired = Initial(2);
    desired.SetDeviceName("Pump station");
    desired.SetBaudRate(115200);
    EXPECT_FALSE(model->WriteSettings(Initial(2), desired));
    EXPECT_THAT(Errors(), ElementsAre(Text("NAO_SALVAR_DADOS")));
    ConfigMemo read;
    ASSERT_TRUE(model->ReadSettings(read));
    ExpectSameSettings(read, Initial(2));
}

TEST_F(ConfigSim, SecondGenerationUnansweredWriteIsATimeOut) {
    Start(Converter(2, "silent_on = 1\n"));
    auto model = Connected(2);
    ConfigMemo desired = Initial(2);
    desired.SetDeviceName("Pump station");
    EXPECT_FALSE(model->WriteSettings(Initial(2), desired));
    EXPECT_THAT(Errors(), ElementsAre(kTimeOut));
    ConfigMemo read;
    ASSERT_TRUE(model->ReadSettings(read));
    EXPECT_EQ(read.GetDeviceName(), "Boiler room") << "a write is taken whole or not at all";
}

TEST_F(ConfigSim, SecondGenerationReplyAfterFourPointNineSecondsIsTaken) {
    Start(Converter(2, "delay_ms = 4900\ndelay_on = 1\n"));
    auto model = Connected(2);
    ConfigMemo read;
    ASSERT_TRUE(model->ReadSettings(read));
    ExpectSameSettings(read, Initial(2));
    EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(ConfigSim, SecondGenerationReplyAfterFivePointOneSecondsIsNotTakenNorMistaken) {
    Start(Converter(2, "delay_ms = 5100\ndelay_on = 1\n"));
    auto model = Connected(2);
    ConfigMemo read;
    EXPECT_FALSE(model->ReadSettings(read));
    SleepMs(500);
    // The next request is a write: the late read reply must not pass for its answer.
    ConfigMemo desired = Initial(2);
    desired.SetDeviceName("Pump station");
    ASSERT_TRUE(model->WriteSettings(Initial(2), desired));
    ConfigMemo again;
    ASSERT_TRUE(model->ReadSettings(again));
    EXPECT_EQ(again.GetDeviceName(), "Pump station");
    EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(ConfigSim, SecondGenerationSplitFrameIsReassembled) {
    Start(Converter(2, "split_on = 1\n"));
    auto model = Connected(2);
    ConfigMemo read;
    ASSERT_TRUE(model->ReadSettings(read));
    ExpectSameSettings(read, Initial(2));
    EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(ConfigSim, SecondGenerationConnectionClosedAfterTheLogin) {
    Start(Converter(2, "password = yes\nclose_after = 1\n"));
    auto model = Connected(2);
    ASSERT_TRUE(model->Login("admin", true));
    SleepMs(300);  // the library notices the closed connection
    ConfigMemo read;
    EXPECT_FALSE(model->ReadSettings(read));
    EXPECT_EQ(read.GetDeviceName(), "");
    EXPECT_THAT(Errors(), ElementsAre(kCommunicationError));
}

}  // namespace
}  // namespace corvane::config
