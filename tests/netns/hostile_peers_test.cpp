// corvane-cli among devices that answer for converters they are not: one
// that answers requests sent to another's address, one that forges another's
// MAC, one that forges another's address, impostors waiting where a
// converter is moved to; targets that reach many converters or none; values
// that would inject commands or lose the converter; replies that are not
// whole. Every write must reach exactly the converter named, and "verified"
// must come only from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/cli_runner.h"
#include "support/netns_lab.h"

namespace corvane {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Json = nlohmann::json;

// Impostors come first in the list: the simulator answers a request in list
// order, so their replies are the first to arrive.
constexpr const char* kConverters = R"(
# Answers requests sent to the boiler room's address, from its own, with its own MAC.
[converter]
ip = 10.79.0.66/24
mac = 00:1A:2B:66:00:66
generation = 1
name = Answers for 10
answer_for = 10.79.0.10

[converter]
ip = 10.79.0.10/24
mac = 00:1A:2B:01:00:10
generation = 1
name = Boiler room
gateway = 10.79.0.254

# Forges the pump station's MAC, and answers requests sent to it too.
[converter]
ip = 10.79.0.67/24
mac = 00:1A:2B:02:00:11
generation = 2
name = Forger
password = yes
password_text = admin
answer_for = 10.79.0.11

[converter]
ip = 10.79.0.11/24
mac = 00:1A:2B:02:00:11
generation = 2
name = Pump station
password = yes
password_text = admin

# Answers requests sent to the tank from the tank's own address.
[converter]
ip = 10.79.0.68/24
mac = 00:1A:2B:66:00:68
generation = 1
name = Spoofer
answer_for = 10.79.0.12
spoof_source = yes

[converter]
ip = 10.79.0.12/24
mac = 00:1A:2B:01:00:12
generation = 1
name = Tank

# Two converters that ignore their restart (and so stay where they are),
# each with a device claiming its MAC for the address it is moved to.
[converter]
ip = 10.79.0.13/24
mac = 00:1A:2B:01:00:13
generation = 1
name = Stays
silent_on = 14

[converter]
ip = 10.79.0.69/24
mac = 00:1A:2B:01:00:13
generation = 1
name = Claims 13
answer_for = 10.79.0.50

[converter]
ip = 10.79.0.14/24
mac = 00:1A:2B:02:00:14
generation = 2
name = Stays too
silent_on = 3

[converter]
ip = 10.79.0.70/24
mac = 00:1A:2B:02:00:14
generation = 2
name = Claims 14
answer_for = 10.79.0.51

# Plain converters for the values that must never be sent.
[converter]
ip = 10.79.0.15/24
mac = 00:1A:2B:01:00:15
generation = 1
name = Clean one
gateway = 10.79.0.254

[converter]
ip = 10.79.0.18/24
mac = 00:1A:2B:02:00:18
generation = 2
name = Clean two
gateway = 10.79.0.254

# A reply cut after its prefix and a byte; a login that is never answered.
[converter]
ip = 10.79.0.16/24
mac = 00:1A:2B:01:00:16
generation = 1
name = Garbles
garble_on = 2

[converter]
ip = 10.79.0.17/24
mac = 00:1A:2B:01:00:17
generation = 1
name = Mute
silent_on = 1
)";

class HostileLab : public ::testing::Test {
protected:
    void SetUp() override {
        lab_.AddNamespace("pc");
        lab_.AddNamespace("dev");
        lab_.Link("pc", "eth0", "10.79.0.1/24", "dev", "eth0", "10.79.0.254/24");
        lab_.Link("pc", "eth1", "10.77.3.1/24", "dev", "eth1", "10.77.3.254/24");
        commandLog_ = lab_.WriteFile("commands.log", "");
        const std::string ini = lab_.WriteFile("converters.ini", kConverters);
        for (const int host : {10, 11, 12, 13, 14, 15, 16, 17, 18, 66, 67, 68, 69, 70, 50, 51}) {
            lab_.AddAddress("dev", "eth0", "10.79.0." + std::to_string(host) + "/24");
        }
        sim_ = &lab_.Spawn("dev", {CORVANE_SIM_EXECUTABLE, "--config", ini, "--command-log", commandLog_});
        lab_.WaitForUdpPort("dev", 5000, sim_);
        passwords_ = Private("passwords.txt", "00:1A:2B:02:00:11 admin\n");
    }

    std::string Private(const std::string& name, const std::string& contents) {
        const std::string path = lab_.WriteFile(name, contents);
        ::chmod(path.c_str(), 0600);
        return path;
    }

    std::vector<std::string> CommandsOf(const std::string& address) const {
        return lab::CommandsOf(commandLog_, address);
    }
    std::vector<std::string> ChangesOf(const std::string& address) const {
        return lab::ChangesOf(commandLog_, address);
    }

    lab::NetnsLab lab_{"hostile"};
    lab::CliRunner cli_{lab_, "pc", CORVANE_CLI_EXECUTABLE};
    lab::Process* sim_ = nullptr;
    std::string commandLog_;
    std::string passwords_;
};

Json ParseJson(const lab::CliRun& run) {
    try {
        return Json::parse(run.out);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << "\n" << run.out << run.err;
        return Json::array();
    }
}

// Only a reply from the address asked counts; when two devices answer for
// one target, nothing is done to either.
TEST_F(HostileLab, OnlyTheTargetAnswersForItAndConflictsWriteNothing) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* errorCode;
        std::vector<std::string> named;  // what the message names
    };
    const Case cases[] = {
        // The device at .66 answers first for .10: the boiler room is read.
        {{"get", "10.79.0.10"}, 0, "", {}},
        // The pump station's MAC from two addresses, asked by address and by MAC.
        {{"set", "10.79.0.11", "--name", "X"}, 1, "conflict", {"00:1A:2B:02:00:11", "10.79.0.11", "10.79.0.67"}},
        {{"set", "00:1A:2B:02:00:11", "--name", "X"}, 1, "conflict", {"00:1A:2B:02:00:11", "10.79.0.11", "10.79.0.67"}},
        // Two MACs from the tank's address.
        {{"set", "10.79.0.12", "--name", "X"}, 1, "conflict", {"00:1A:2B:01:00:12", "00:1A:2B:66:00:68"}},
        // Nobody holds .30; the device at .66 answers only for .10.
        {{"get", "10.79.0.30"}, 3, "no_answer", {}},
    };
    std::vector<lab::Process*> started;
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--format", "json", "--password-file", passwords_});
        started.push_back(&cli_.Start(args));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const lab::CliRun run = cli_.Wait(*started[i]);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << what << run.err;
        const Json rows = ParseJson(run);
        ASSERT_EQ(rows.size(), 1u) << what;
        EXPECT_EQ(rows[0]["error_code"], c.errorCode) << what;
        for (const std::string& name : c.named) EXPECT_THAT(run.err, HasSubstr(name)) << what;
        if (c.exitCode == 0) {
            EXPECT_EQ(rows[0]["mac"], "00:1A:2B:01:00:10");
            EXPECT_EQ(rows[0]["name"], "Boiler room");
        }
    }
    EXPECT_THAT(CommandsOf("10.79.0.66"), IsEmpty()) << "the device answering for .10 was never asked";
    // The forger never got the pump station's password, nor a login.
    EXPECT_THAT(CommandsOf("10.79.0.67"), IsEmpty());
    for (const char* address : {"10.79.0.11", "10.79.0.12", "10.79.0.68"}) {
        EXPECT_THAT(CommandsOf(address), IsEmpty()) << address;
    }
}

// A plan naming a converter that two devices answer for is refused whole,
// in its dry run and its run: nothing is written to any converter.
TEST_F(HostileLab, APlanWithAConverterTwoDevicesAnswerForIsRefusedWhole) {
    const std::string plan =
        lab_.WriteFile("plan.csv", "mac,new_name\n00:1A:2B:02:00:11,X\n00:1A:2B:01:00:12,Y\n00:1A:2B:01:00:15,Z\n");
    for (const bool dryRun : {true, false}) {
        std::vector<std::string> args = {
            "apply", plan, "--ip", "10.79.0.11,10.79.0.12,10.79.0.15", "--timeout", "2", "--password-file", passwords_};
        if (dryRun) args.push_back("--dry-run");
        const lab::CliRun run = cli_.Run(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        // The forged MAC from its two addresses; the forged address with its two MACs.
        EXPECT_THAT(run.err, AllOf(HasSubstr("00:1A:2B:02:00:11"), HasSubstr("10.79.0.67"),
                                   HasSubstr("00:1A:2B:66:00:68"), HasSubstr("nothing was written")));
        EXPECT_THAT(run.err, Not(HasSubstr("(00:1A:2B:01:00:15)"))) << "the clean converter is no conflict";
    }
    for (const char* address : {"10.79.0.11", "10.79.0.12", "10.79.0.15", "10.79.0.67", "10.79.0.68"}) {
        EXPECT_THAT(CommandsOf(address), IsEmpty()) << address;
    }
}

// Broadcast, network, multicast, loopback and 0.0.0.0 targets are usage
// errors: no request goes out for them.
TEST_F(HostileLab, TargetsThatReachManyConvertersOrNoneAreRefusedBeforeAnythingIsSent) {
    const std::vector<std::vector<std::string>> runs = {
        {"set", "10.79.0.255", "--name", "X"},  // the directed broadcast of the PC's network
        {"get", "255.255.255.255"},
        {"get", "224.0.0.1"},
        {"get", "127.0.0.1"},
        {"get", "0.0.0.0"},
        {"get", "10.79.0.0"},  // the PC's networks' own addresses
        {"restart", "10.77.3.0"},
        {"get", "10.79.0.10", "10.77.3.255"},  // one bad target refuses them all
    };
    for (const auto& args : runs) {
        const lab::CliRun run = cli_.Run(args);
        const std::string what = ::testing::PrintToString(args);
        EXPECT_EQ(run.exitCode, 2) << what << run.err;
        EXPECT_THAT(run.err, Not(IsEmpty())) << what;
        EXPECT_THAT(run.out, IsEmpty()) << what;
    }
    // The simulator logs every request it receives: none arrived.
    EXPECT_THAT(lab_.ReadLog(*sim_), Not(HasSubstr("request"))) << lab_.ReadLog(*sim_);
    EXPECT_THAT(CommandsOf("10.79.0.10"), IsEmpty());
}

// A converter moved to a new address that never comes back: the device that
// answers there with its MAC from elsewhere does not make it verified.
TEST_F(HostileLab, AnImpostorDuringTheRestartWaitIsNotTheConverter) {
    const lab::CliRun set = cli_.Run({"set", "10.79.0.13", "--ip", "10.79.0.50", "--wait", "3", "--format", "json"});
    EXPECT_EQ(set.exitCode, 1) << set.err;
    const Json rows = ParseJson(set);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["result"], "failed") << rows.dump();
    EXPECT_EQ(rows[0]["error_code"], "no_answer_after_restart");
    EXPECT_NE(rows[0]["ip"], "10.79.0.69");
    EXPECT_EQ(ChangesOf("10.79.0.13"), (std::vector<std::string>{"SLI", "restart"}));

    // The same in apply, whose jobs share one waiter.
    const std::string plan = lab_.WriteFile("plan.csv", "mac,new_ip\n00:1A:2B:02:00:14,10.79.0.51\n");
    const std::string report = lab_.WriteFile("report.json", "");
    const lab::CliRun apply =
        cli_.Run({"apply", plan, "--ip", "10.79.0.14", "--timeout", "2", "--wait", "3", "--report", report});
    EXPECT_EQ(apply.exitCode, 1) << apply.err;
    const Json written = Json::parse(lab::CliRunner::Read(report));
    ASSERT_EQ(written["converters"].size(), 1u) << written.dump();
    const Json& entry = written["converters"][0];
    EXPECT_EQ(entry["state"], "failed") << entry.dump();
    EXPECT_EQ(entry["error_code"], "no_answer_after_restart");
    EXPECT_NE(entry["ip_after"], "10.79.0.70");
    EXPECT_EQ(ChangesOf("10.79.0.14"), (std::vector<std::string>{"items 2", "restart"}));
    for (const char* address : {"10.79.0.69", "10.79.0.70"}) EXPECT_THAT(CommandsOf(address), IsEmpty()) << address;
}

// What would end a first-generation command early, be cut or lose the
// converter is refused with exit 2, and nothing is written: through set, a
// plan's cell and a restored backup alike.
TEST_F(HostileLab, ValuesThatInjectCommandsOrLoseTheConverterAreNeverWritten) {
    const std::string injected = "X\r\n$SLI10.79.0.99";
    const std::string longPassword = Private("long.txt", "nine-char\n");
    const std::vector<std::vector<std::string>> sets = {
        {"10.79.0.15", "--name", injected},
        {"10.79.0.15", "--name", std::string(31, 'n')},
        {"10.79.0.18", "--name", std::string(31, 'n')},
        {"10.79.0.18", "--new-password-file", longPassword},
        {"10.79.0.15", "--ip", "10.79.0.254"},  // its gateway
        {"10.79.0.15", "--ip", "10.79.0.1"},    // the PC's own address
        {"10.79.0.15", "--ip", "10.79.0.10"},   // another converter answers there
        {"10.79.0.15", "--ip", "10.79.0.0"},    // its network's own address
        {"10.79.0.15", "--ip", "10.79.0.255"},  // its network's broadcast address
        {"10.79.0.15", "--netmask", "255.0.255.0"},
        {"10.79.0.15", "--gateway", "10.80.0.1"},
        {"10.79.0.15", "--filter", "10.79.0.9-10.79.0.2"},
    };
    std::vector<lab::Process*> started;
    for (const auto& args : sets) {
        std::vector<std::string> argv = {"set"};
        argv.insert(argv.end(), args.begin(), args.end());
        started.push_back(&cli_.Start(argv));
    }
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const lab::CliRun run = cli_.Wait(*started[i]);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(sets[i]) << run.err;
        EXPECT_THAT(run.err, HasSubstr("Wrong value: ")) << ::testing::PrintToString(sets[i]);
    }

    // A plan cell holding a line break (quoted, as spreadsheets write it).
    const std::string plan =
        lab_.WriteFile("plan.csv", "mac,new_name\n00:1A:2B:01:00:15,\"X\r\n$SBP evil\"\n00:1A:2B:02:00:18,Fine\n");
    for (const bool dryRun : {true, false}) {
        std::vector<std::string> args = {"apply", plan, "--ip", "10.79.0.15,10.79.0.18", "--timeout", "2"};
        if (dryRun) args.push_back("--dry-run");
        const lab::CliRun run = cli_.Run(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_THAT(run.err, AllOf(HasSubstr("00:1A:2B:01:00:15"), HasSubstr("nothing was written")));
    }

    // A backup (of a second-generation unit, whose name may hold anything)
    // restored onto the first-generation one.
    const std::string site = lab_.WriteFile("site.json", "");
    ASSERT_EQ(cli_.Run({"backup", "--ip", "10.79.0.15", "--timeout", "1", "-o", site}).exitCode, 0);
    Json backup = Json::parse(lab::CliRunner::Read(site));
    backup["converters"][0]["name"] = injected;
    const std::string restore = lab_.WriteFile("restore.json", backup.dump());
    const lab::CliRun restored = cli_.Run({"apply", restore, "--ip", "10.79.0.15", "--timeout", "2"});
    EXPECT_EQ(restored.exitCode, 2) << restored.err;

    for (const char* address : {"10.79.0.15", "10.79.0.18"}) EXPECT_THAT(ChangesOf(address), IsEmpty()) << address;
    for (const std::string& command : CommandsOf("10.79.0.15")) {
        EXPECT_THAT(command, Not(HasSubstr("SLI10.79.0.99")));
        EXPECT_THAT(command, Not(HasSubstr("SBP")));
    }
}

// A first-generation reply that is not whole is a failed read, never a read
// of empty settings; a login nobody answers is a time-out, not a refusal.
TEST_F(HostileLab, RepliesAreTakenOnlyWhole) {
    const struct {
        const char* address;
        const char* errorCode;
    } cases[] = {{"10.79.0.16", "bad_reply"}, {"10.79.0.17", "time_out"}};
    for (const auto& c : cases) {
        const lab::CliRun run = cli_.Run({"get", c.address, "--format", "json"});
        EXPECT_EQ(run.exitCode, 1) << c.address << run.err;
        const Json rows = ParseJson(run);
        ASSERT_EQ(rows.size(), 1u) << c.address;
        EXPECT_EQ(rows[0]["result"], "failed") << c.address;
        EXPECT_EQ(rows[0]["error_code"], c.errorCode) << c.address;
    }
}

}  // namespace
}  // namespace corvane
