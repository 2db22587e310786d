// corvane-cli's bus verbs against simulated converters with simulated
// RS-485 buses behind them: who answers a scan and how, a raw exchange, a
// bus that talks on its own, the speed finder on a converter whose speed
// differs from its bus's, and the guards (a second master only when the
// user says so, the IP filter, a data port that takes one client). What
// reached each bus is read from the simulator's command log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/cli_runner.h"
#include "support/netns_lab.h"

namespace corvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Json = nlohmann::json;
using lab::CliRun;

// Runs corvane-cli in one network namespace against a simulator in another, and judges it by its
// exit code, its output and what the simulator logged. The text below sets up one converter for
// each situation; BusLab writes it to a file, puts the addresses on the simulator's interface and
// starts the simulator. A new simulator is started for each test, but within a test the state
// carries over: a speed left behind by one command is what the next one finds. The log also only
// grows during a test, so a check that a bus is untouched has to come before the first command
// that sends to it.
constexpr const char* kConverters = R"(
# First generation (its serial speed is fixed at 9600), three slaves and a
# fourth whose replies carry a wrong CRC.
[converter]
ip = 10.77.1.10/24
mac = 00:1A:2B:01:00:10
generation = 1
name = Boiler room

[slave]
address = 1
holding = 100 200 300
input = 7
server_id = BOILER-1
vendor = Corvane Labs
product = Burner control
revision = 1.2

[slave]
address = 17
holding = 4660

[slave]
address = 5
holding = 1
crc_error = yes

# Second generation at 19200 on a bus of 9600: nothing it hears makes sense.
[converter]
ip = 10.77.1.11/24
mac = 00:1A:2B:02:00:11
generation = 2
firmware = NXR-730 2.10
name = Pump station
password = yes
password_text = admin
baud_rate = 19200
bus_baud = 9600

[slave]
address = 2
holding = 55

# A bus that talks on its own, and a port that takes one client.
[converter]
ip = 10.77.1.12/24
mac = 00:1A:2B:01:00:12
generation = 1
name = Meter
data_second = refuse

[talker]
text = METER 42
every_ms = 100

# Its IP filter keeps the PC out.
[converter]
ip = 10.77.1.13/24
mac = 00:1A:2B:02:00:13
generation = 2
firmware = NXR-730 2.10
name = Filtered
filter = yes
filter_start = 10.77.1.200
filter_end = 10.77.1.210

[slave]
address = 1
holding = 1

# A port whose newest client drops the one before.
[converter]
ip = 10.77.1.15/24
mac = 00:1A:2B:01:00:15
generation = 1
name = Takeover
data_second = drop_first

[slave]
address = 1
holding = 1

# Two slaves on one address.
[converter]
ip = 10.77.1.14/24
mac = 00:1A:2B:02:00:14
generation = 2
firmware = NXR-730 2.10
name = Collision

[slave]
address = 3
holding = 10

[slave]
address = 3
holding = 20
)";

class BusLab : public ::testing::Test {
protected:
    void SetUp() override {
        lab_.AddNamespace("pc");
        lab_.AddNamespace("dev");
        lab_.Link("pc", "eth0", "10.77.1.1/24", "dev", "eth0", "10.77.1.254/24");
        commandLog_ = lab_.WriteFile("commands.log", "");
        const std::string ini = lab_.WriteFile("converters.ini", kConverters);
        // This list repeats the ip lines of kConverters by hand; a converter added there needs its
        // address added here too.
        for (const char* cidr :
             {"10.77.1.10/24", "10.77.1.11/24", "10.77.1.12/24", "10.77.1.13/24", "10.77.1.14/24", "10.77.1.15/24"}) {
            lab_.AddAddress("dev", "eth0", cidr);
        }
        lab::Process& sim = lab_.Spawn("dev", {CORVANE_SIM_EXECUTABLE, "--config", ini, "--command-log", commandLog_});
        // Without this wait the first command of a test could run before the simulator listens,
        // and a converter would look absent.
        lab_.WaitForUdpPort("dev", 5000, &sim);
        secret_ = lab_.WriteFile("admin.txt", "admin\n");
        ::chmod(secret_.c_str(), 0600);
    }

    CliRun Cli(const std::vector<std::string>& args) { return cli_.Run(args); }

    // The frames that reached the bus behind `address`, as hex.
    std::vector<std::string> BusFrames(const std::string& address) const {
        std::vector<std::string> frames;
        for (const std::string& line : lab::CommandsOf(commandLog_, address)) {
            // Other commands to the converter share the log, so only lines marked "bus " count.
            // The mark is four characters long: "bus 01 03 00" becomes "01 03 00".
            if (line.rfind("bus ", 0) == 0) frames.push_back(line.substr(4));
        }
        return frames;
    }
    // What changed the converter: writes and restarts.
    std::vector<std::string> ChangesOf(const std::string& address) const {
        return lab::ChangesOf(commandLog_, address);
    }

    // Output that is not JSON is recorded as a failure together with the tool's error text, and
    // the test goes on with an empty array instead of ending in an exception.
    static Json ParseJson(const CliRun& run) {
        try {
            return Json::parse(run.out);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << "\n" << run.out << run.err;
            return Json::array();
        }
    }

    lab::NetnsLab lab_{"bus"};
    // Built from lab_, so it has to stay declared after it.
    lab::CliRunner cli_{lab_, "pc", CORVANE_CLI_EXECUTABLE};
    std::string commandLog_;
    std::string secret_;
};

TEST_F(BusLab, AScanNamesEachSlavesStateAndSendsOnlyReads) {
    const CliRun run =
        Cli({"bus", "scan", "10.77.1.10", "--slaves", "1-6,17", "--timeout", "60", "--yes", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json rows = ParseJson(run);
    // 1-6 makes six addresses and 17 the seventh; silent ones get a row as well.
    ASSERT_EQ(rows.size(), 7u) << run.out;
    std::map<int, Json> bySlave;
    // Keyed by slave, so the checks below do not depend on the order of the rows.
    for (const Json& row : rows) bySlave[row["slave"].get<int>()] = row;
    EXPECT_EQ(bySlave[1]["state"], "answered");
    EXPECT_EQ(bySlave[1]["registers"], Json::array({100}));
    EXPECT_EQ(bySlave[1]["mac"], "00:1A:2B:01:00:10");
    EXPECT_EQ(bySlave[1]["operation_port"], 4001);
    // The raw reply: slave 1, function 3, two data bytes, 0x0064 for the 100 above, then the CRC
    // with its low byte first.
    EXPECT_EQ(bySlave[1]["bytes"], "01 03 02 00 64 B9 AF");
    EXPECT_EQ(bySlave[17]["state"], "answered");
    EXPECT_EQ(bySlave[17]["registers"], Json::array({4660}));
    EXPECT_EQ(bySlave[5]["state"], "garbled") << "a reply with a wrong CRC is no frame";
    for (const int silent : {2, 3, 4, 6}) {
        EXPECT_EQ(bySlave[silent]["state"], "silent") << silent;
        // Without a reply there is no time to report, so the field is null and not 0.
        EXPECT_TRUE(bySlave[silent]["latency_ms"].is_null()) << silent;
    }
    EXPECT_THAT(run.err, HasSubstr("2 slaves answered: 1, 17; 1 garbled reply: check the baud rate"));
    // Exactly one read of holding register 0 per address, nothing else.
    const std::vector<std::string> frames = BusFrames("10.77.1.10");
    ASSERT_EQ(frames.size(), 7u);
    // Slave 1, function 3, first register 0, count 1, then the CRC.
    EXPECT_EQ(frames.front(), "01 03 00 00 00 01 84 0A");
    // A byte takes three characters with its blank, so the function code, the second byte, starts
    // at position 3.
    for (const std::string& frame : frames) EXPECT_EQ(frame.substr(3, 2), "03") << frame;
    EXPECT_THAT(ChangesOf("10.77.1.10"), IsEmpty());
}

TEST_F(BusLab, EachReadOnlyFunctionIsReadBack) {
    // The arguments are added to a fixed scan of slave 1; key is the JSON field that carries the
    // result of that function, expected its whole value.
    struct Case {
        std::vector<std::string> args;
        const char* key;
        Json expected;
    };
    // Registers count from 0: slave 1 holds 100, 200, 300, so two from register 1 on are 200 and
    // 300. Function 4 reads the separate input registers, where the slave has just the 7.
    const Case cases[] = {
        {{"--function", "3", "--register", "1", "--count", "2"}, "registers", Json::array({200, 300})},
        {{"--function", "4"}, "registers", Json::array({7})},
        {{"--function", "17"}, "server_id", "BOILER-1."},  // the run indicator 0xFF is no text
        {{"--function", "43"},
         "identification",
         {{"vendor", "Corvane Labs"}, {"product", "Burner control"}, {"revision", "1.2"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"bus", "scan", "10.77.1.10", "--slaves", "1", "--yes", "--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = Cli(args);
        ASSERT_EQ(run.exitCode, 0) << c.args[1] << run.err;
        const Json rows = ParseJson(run);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["state"], "answered") << c.args[1];
        EXPECT_EQ(rows[0][c.key], c.expected) << c.args[1];
    }
    // A register that is not there: the slave answers with exception 2.
    const CliRun missing =
        Cli({"bus", "scan", "10.77.1.10", "--slaves", "17", "--register", "9", "--yes", "--format", "json"});
    // Slave 17 has only register 0. Its refusal still proves that a slave is there and understood
    // the request, so the exit code stays 0.
    EXPECT_EQ(missing.exitCode, 0) << missing.err;
    EXPECT_EQ(ParseJson(missing)[0]["state"], "exception");
    // Exception 2 is Modbus for an illegal data address.
    EXPECT_EQ(ParseJson(missing)[0]["exception_code"], 2);
}

// Goes through the whole life of a wrong speed on one converter: the symptom in a scan, a search
// that restores the old speed, and a search that keeps the new one. The steps build on each other,
// since the last search starts from the 19200 that the first one put back.
TEST_F(BusLab, AWrongSpeedGarblesAndTheSpeedFinderFindsTheBussAndWritesTheOwnBack) {
    const CliRun garbled =
        Cli({"bus", "scan", "10.77.1.11", "--slaves", "1-3", "--yes", "--password-file", secret_, "--format", "json"});
    EXPECT_EQ(garbled.exitCode, 1) << garbled.err;
    // The rows follow the addresses 1, 2, 3, so index 1 is slave 2, the only one on this bus. The
    // other two are silent, which is why the message counts one garbled reply.
    EXPECT_EQ(ParseJson(garbled)[1]["state"], "garbled");
    EXPECT_THAT(garbled.err, HasSubstr("no slave answered of 3 asked; 1 garbled reply: check the baud rate"));

    const CliRun found = Cli({"bus", "find-speed", "10.77.1.11", "--slaves", "1-3", "--speeds", "4800,19200,9600",
                              "--yes", "--password-file", secret_, "--format", "json"});
    ASSERT_EQ(found.exitCode, 0) << found.err;
    const Json trials = ParseJson(found);
    // Three speeds make three trials: the converter's own speed is moved to the front and not
    // tried a second time. The order 4800, 19200, 9600 becomes 19200, 4800, 9600.
    ASSERT_EQ(trials.size(), 3u) << found.out;
    EXPECT_EQ(trials[0]["baud_rate"], 19200) << "its own speed first: no write";
    EXPECT_EQ(trials[0]["garbled"], 1);
    EXPECT_EQ(trials[1]["baud_rate"], 4800);
    EXPECT_EQ(trials[2]["baud_rate"], 9600);
    EXPECT_EQ(trials[2]["answered"], 1);
    // A text and not a number, unlike the count before it.
    EXPECT_EQ(trials[2]["slaves"], "2");
    EXPECT_THAT(found.err, HasSubstr("the bus answers at 9600 baud; the converter is back at 19200 baud"));
    // 4800, 9600, then 19200 again: each a verified write of the speed alone, and a restart.
    EXPECT_THAT(ChangesOf("10.77.1.11"),
                ElementsAre("items 15", "restart", "items 15", "restart", "items 15", "restart"));
    // Each write is in the change log under the verb that made it.
    std::vector<std::string> logged;
    for (const std::string& line : cli_.ChangeLogLines()) {
        const Json change = Json::parse(line);
        EXPECT_EQ(change["verb"], "bus find-speed") << line;
        EXPECT_EQ(change["result"], "verified") << line;
        const Json& speed = change["changes"].at(0);
        EXPECT_EQ(speed["setting"], "baud_rate") << line;
        // dump() writes the numbers as they stand, giving "19200 -> 4800". Each old value has to
        // equal the new one of the line before, so the log reads as an unbroken chain.
        logged.push_back(speed["old"].dump() + " -> " + speed["new"].dump());
    }
    EXPECT_THAT(logged, ElementsAre("19200 -> 4800", "4800 -> 9600", "9600 -> 19200"));

    const CliRun kept = Cli({"bus", "find-speed", "10.77.1.11", "--slaves", "2", "--speeds", "9600", "--keep", "--yes",
                             "--password-file", secret_, "--format", "json"});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_THAT(kept.err, HasSubstr("left at 9600 baud (--keep)"));
    const CliRun get = Cli({"get", "10.77.1.11", "--password-file", secret_, "--format", "json"});
    // Read back by a separate command, so the kept speed is proven on the converter and not only
    // by the message.
    EXPECT_EQ(ParseJson(get)[0]["baud_rate"], 9600);

    const CliRun first = Cli({"bus", "find-speed", "10.77.1.10", "--yes", "--format", "json"});
    // A first-generation converter is turned down with exit code 2, the code for a request that is
    // refused, before a write or a restart reaches it.
    EXPECT_EQ(first.exitCode, 2) << first.err;
    EXPECT_THAT(first.err, HasSubstr("serial speed is fixed"));
    EXPECT_THAT(ChangesOf("10.77.1.10"), IsEmpty());
}

TEST_F(BusLab, AnInterruptedSpeedSearchWritesTheOwnSpeedBack) {
    // None of these speeds is the bus's 9600, so the search cannot succeed and stop before the
    // signal arrives.
    lab::Process& search = cli_.Start({"bus", "find-speed", "10.77.1.11", "--slaves", "2", "--speeds", "1200,2400,4800",
                                       "--yes", "--password-file", secret_, "--format", "json"});
    // Past the first speed's write and restart, into the search.
    for (int i = 0; i < 200 && ChangesOf("10.77.1.11").size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(search.pid, SIGINT);
    const CliRun run = cli_.Wait(search);
    // 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl+C.
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_THAT(run.err, HasSubstr("the converter is back at 19200 baud"));
    const std::vector<std::string> changes = ChangesOf("10.77.1.11");
    // Two entries for the first trial and two for the way back. The search may have reached a
    // further speed before the signal took effect, so the count is a minimum and only the last two
    // are compared.
    ASSERT_GE(changes.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(changes.end() - 2, changes.end()), ElementsAre("items 15", "restart"));
    const CliRun get = Cli({"get", "10.77.1.11", "--password-file", secret_, "--format", "json"});
    // The log shows that something was written last; only reading the setting shows that it was
    // the old speed.
    EXPECT_EQ(ParseJson(get)[0]["baud_rate"], 19200);
}

TEST_F(BusLab, SendShowsTheReplyAndMonitorWhatTheBusSaysOnItsOwn) {
    const CliRun send = Cli({"bus", "send", "10.77.1.10", "--hex", "01 03 00 01 00 01", "--crc", "--format", "json"});
    ASSERT_EQ(send.exitCode, 0) << send.err;
    const Json rows = ParseJson(send);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0]["direction"], "sent");
    // Six bytes were given and eight went out: --crc added the last two.
    EXPECT_EQ(rows[0]["hex"], "01 03 00 01 00 01 D5 CA");
    EXPECT_EQ(rows[1]["direction"], "received");
    // 0x00C8 is 200, the holding register 1 that was asked for.
    EXPECT_EQ(rows[1]["hex"], "01 03 02 00 C8 B9 D2");
    EXPECT_THAT(send.err, HasSubstr("a Modbus reply from slave 1, function 3: registers 200"));

    const CliRun monitor = Cli({"bus", "monitor", "10.77.1.12", "--for", "1", "--format", "json"});
    ASSERT_EQ(monitor.exitCode, 0) << monitor.err;
    const Json chunks = ParseJson(monitor);
    // The talker speaks every 100 ms; the low minimum leaves room for a slow machine.
    EXPECT_GE(chunks.size(), 5u) << monitor.out;
    // Each message has to be a row of its own, neither joined with the next nor cut in two.
    for (const Json& chunk : chunks) EXPECT_EQ(chunk["text"], "METER 42") << chunk.dump();
    EXPECT_THAT(BusFrames("10.77.1.12"), IsEmpty()) << "monitor sends nothing";
}

// Goes through the cases in which the bus belongs to somebody else. Exit code 2 stands for a
// command that was refused as given, 1 for one that was tried and did not get its answer.
TEST_F(BusLab, GuardsOfSomebodyElsesBus) {
    // No terminal to confirm on and no --yes: nothing is sent.
    const CliRun unconfirmed = Cli({"bus", "scan", "10.77.1.10", "--slaves", "1"});
    EXPECT_EQ(unconfirmed.exitCode, 2) << unconfirmed.err;
    EXPECT_THAT(unconfirmed.err, HasSubstr("give --yes"));
    EXPECT_THAT(BusFrames("10.77.1.10"), IsEmpty());

    // The IP filter is read and said before any connection.
    const CliRun filtered = Cli({"bus", "scan", "10.77.1.13", "--slaves", "1", "--yes"});
    EXPECT_EQ(filtered.exitCode, 1) << filtered.err;
    EXPECT_THAT(filtered.err,
                HasSubstr("accepts data connections only from 10.77.1.200 to 10.77.1.210; this PC is 10.77.1.1"));
    EXPECT_THAT(BusFrames("10.77.1.13"), IsEmpty());

    // The site's master holds the data port of a converter that takes one client.
    int master = -1;
    {
        // Holds the test in the PC's namespace until the end of the block. The socket belongs to
        // the namespace it is created in, so the connection stays there after the block is left.
        auto inside = lab_.Enter("pc");
        master = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(4001);
        ::inet_pton(AF_INET, "10.77.1.12", &to.sin_addr);
        // The connection has to stand before the scan below starts, and it is closed only after
        // that scan has ended; otherwise the port would be free.
        ASSERT_EQ(::connect(master, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    }
    const CliRun second = Cli({"bus", "scan", "10.77.1.12", "--slaves", "1", "--yes"});
    ::close(master);
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_THAT(second.err, HasSubstr("takes one client at a time"));

    // The master comes back and the converter hands it the port: the scan
    // says it lost the port, with the rows it had.
    lab::Process& scan = cli_.Start({"bus", "scan", "10.77.1.15", "--timeout", "100", "--yes", "--format", "json"});
    // Waits up to 10 seconds for five frames on the bus, so that the scan is well under way and
    // has rows to keep when it loses the port.
    for (int i = 0; i < 100 && BusFrames("10.77.1.15").size() < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    {
        auto inside = lab_.Enter("pc");
        master = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(4001);
        ::inet_pton(AF_INET, "10.77.1.15", &to.sin_addr);
        ASSERT_EQ(::connect(master, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    }
    const CliRun dropped = cli_.Wait(scan);
    ::close(master);
    EXPECT_EQ(dropped.exitCode, 1) << dropped.err;
    EXPECT_THAT(dropped.err, HasSubstr("the converter closed the data connection"));
    EXPECT_THAT(dropped.err, HasSubstr("another client may have taken the data port"));
    const Json rows = ParseJson(dropped);
    // When the fifth frame is on the bus, four addresses are done; the fifth may still have been
    // waiting for its reply.
    ASSERT_GE(rows.size(), 4u);
    // Modbus slaves have the addresses 1 to 247, which is what a scan without --slaves covers.
    // Fewer rows show that it was cut short.
    EXPECT_LT(rows.size(), 247u);
    EXPECT_EQ(rows[0]["state"], "answered");

    // Two slaves on one address answer over each other.
    const CliRun collision = Cli({"bus", "scan", "10.77.1.14", "--slaves", "3", "--yes", "--format", "json"});
    EXPECT_EQ(collision.exitCode, 1) << collision.err;
    // Both replies share the line, so the slave at address 3 is reported as garbled although
    // neither of the two is faulty by itself.
    EXPECT_EQ(ParseJson(collision)[0]["state"], "garbled");
}

TEST_F(BusLab, SeveralBusesAtOnceAndCtrlCPrintsWhatWasScanned) {
    // One converter is named by its address and the other by its MAC; both forms may stand in one
    // command.
    const CliRun both = Cli({"bus", "scan", "10.77.1.10", "00:1A:2B:02:00:14", "--slaves", "1-3", "--jobs", "2",
                             "--yes", "--format", "json"});
    // One bus without an answer is enough for exit code 1, although the other bus had one.
    EXPECT_EQ(both.exitCode, 1) << "the collision's bus has nobody answering" << both.err;
    // Three addresses on each of two buses.
    EXPECT_EQ(ParseJson(both).size(), 6u);
    EXPECT_THAT(both.err, HasSubstr("00:1A:2B:01:00:10 (10.77.1.10): 1 slave answered: 1"));

    lab::Process& scan = cli_.Start({"bus", "scan", "10.77.1.10", "--timeout", "200", "--yes", "--format", "json"});
    // Long enough for the first rows and far too short for the whole range of 247 addresses, most
    // of which are silent and cost their full timeout.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ::kill(scan.pid, SIGINT);
    const CliRun run = cli_.Wait(scan);
    EXPECT_EQ(run.exitCode, 130) << run.err;
    const Json rows = ParseJson(run);
    EXPECT_GT(rows.size(), 0u);
    EXPECT_LT(rows.size(), 247u);
    // Slave 1 comes first in the range, so its row is there however early the scan ended.
    EXPECT_EQ(rows[0]["state"], "answered");
    EXPECT_THAT(run.err, HasSubstr("(interrupted)"));
}

}  // namespace
}  // namespace corvane
