// corvane-cli against simulated converters of both generations, from a PC
// namespace with two networks and a third behind the converters' router.
// Each case runs the real program; its output is parsed as a script would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "ops/csv.h"
#include "platform/system/user_identity.h"
#include "support/cli_runner.h"
#include "support/file_text.h"
#include "support/netns_lab.h"

namespace corvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using Json = nlohmann::json;
using corvane::testing::CountOf;

// The converters of every case: a few to list, one per change to make, and
// the faulty ones.
constexpr const char* kConverters = R"(
[converter]
ip = 10.77.1.10/24
mac = 00:1A:2B:01:00:10
generation = 1
name = Boiler room
gateway = 10.77.1.254

[converter]
ip = 10.77.1.11/24
mac = 00:1A:2B:02:00:11
generation = 2
firmware = NXR-730 2.10
name = Pump station
password = yes
password_text = admin
baud_rate = 19200

[converter]
ip = 10.77.2.10/24
mac = 00:1A:2B:01:00:20
generation = 1
name = Warehouse
gateway = 10.77.2.254

[converter]
ip = 10.88.0.5/24
mac = 00:1A:2B:02:00:88
generation = 2
name = Remote
gateway = 10.88.0.254

[converter]
ip = 10.88.0.6/24
mac = 00:1A:2B:01:00:89
generation = 1
name = Remote two
gateway = 10.88.0.254

[converter]
ip = 10.77.1.20/24
mac = 00:1A:2B:01:00:A0
generation = 1
name = Set name

[converter]
ip = 10.77.1.21/24
mac = 00:1A:2B:01:00:A1
generation = 1
name = Set address
password = yes
password_text = admin

[converter]
ip = 10.77.1.22/24
mac = 00:1A:2B:02:00:A2
generation = 2
name = Set dhcp

[converter]
ip = 10.77.1.23/24
mac = 00:1A:2B:02:00:A3
generation = 2
name = Set ports
password = yes
password_text = admin

[converter]
ip = 10.77.1.24/24
mac = 00:1A:2B:02:00:A4
generation = 2
name = Set filter

[converter]
ip = 10.77.1.25/24
mac = 00:1A:2B:02:00:A5
generation = 2
name = Set serial

[converter]
ip = 10.77.1.26/24
mac = 00:1A:2B:02:00:A6
generation = 2
name = New password
password = yes
password_text = admin

[converter]
ip = 10.77.1.27/24
mac = 00:1A:2B:02:00:A7
generation = 2
name = No password
password = yes
password_text = admin

[converter]
ip = 10.77.1.28/24
mac = 00:1A:2B:01:00:A8
generation = 1
name = Old password
password = yes
password_text = admin

[converter]
ip = 10.77.1.30/24
mac = 00:1A:2B:02:00:B0
generation = 2
name = Refuses
refuse_writes = yes

[converter]
ip = 10.77.1.31/24
mac = 00:1A:2B:01:00:B1
generation = 1
name = Silent
silent_on = 13

[converter]
ip = 10.77.1.32/24
mac = 00:1A:2B:01:00:B2
generation = 1
name = Goes away

# Somebody answering with the boiler room's MAC.
[converter]
ip = 10.77.1.33/24
mac = 00:1A:2B:01:00:10
generation = 1
name = Impostor
)";

using lab::CliRun;

class CliLab : public ::testing::Test {
protected:
    void SetUp() override {
        lab_.AddNamespace("pc");
        lab_.AddNamespace("dev");
        lab_.AddNamespace("far");
        lab_.Link("pc", "eth0", "10.77.1.1/24", "dev", "eth0", "10.77.1.254/24");
        lab_.Link("pc", "eth1", "10.77.2.1/24", "dev", "eth1", "10.77.2.254/24");
        lab_.Link("dev", "far0", "10.88.0.254/24", "far", "far0", "10.88.0.253/24");
        Shell("ip -n " + lab_.FullName("pc") + " route add 10.88.0.0/24 via 10.77.1.254");
        Shell("ip netns exec " + lab_.FullName("dev") + " sysctl -qw net.ipv4.ip_forward=1");
        commandLog_ = lab_.WriteFile("commands.log", "");
        const std::string ini = lab_.WriteFile("converters.ini", kConverters);
        for (const char* cidr : {"10.77.1.10/24", "10.77.1.11/24", "10.77.1.20/24", "10.77.1.21/24", "10.77.1.22/24",
                                 "10.77.1.23/24", "10.77.1.24/24", "10.77.1.25/24", "10.77.1.26/24",
                                 "10.77.1.27/24", "10.77.1.28/24", "10.77.1.30/24", "10.77.1.31/24",
                                 "10.77.1.32/24", "10.77.1.33/24"}) {
            lab_.AddAddress("dev", "eth0", cidr);
        }
        lab_.AddAddress("dev", "eth1", "10.77.2.10/24");
        lab_.AddAddress("dev", "far0", "10.88.0.5/24");
        lab_.AddAddress("dev", "far0", "10.88.0.6/24");
        lab::Process& sim = lab_.Spawn("dev", {CORVANE_SIM_EXECUTABLE, "--config", ini, "--command-log", commandLog_});
        lab_.WaitForUdpPort("dev", 5000, &sim);
        secret_ = PrivateFile("admin.txt", "admin\n");
    }

    static void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

    // A file only its owner may read.
    std::string PrivateFile(const std::string& name, const std::string& contents) {
        const std::string path = lab_.WriteFile(name, contents);
        ::chmod(path.c_str(), 0600);
        return path;
    }

    lab::Process& Start(const std::vector<std::string>& args, const std::string& password = {}) {
        return cli_.Start(args, password);
    }
    CliRun Wait(lab::Process& process) { return cli_.Wait(process); }
    CliRun Cli(const std::vector<std::string>& args, const std::string& password = {}) {
        return cli_.Run(args, password);
    }

    // The commands the converter at `address` received, in order.
    std::vector<std::string> CommandsOf(const std::string& address) const {
        return lab::CommandsOf(commandLog_, address);
    }
    // What changed a converter: writes and restarts (lab::ChangesOf).
    std::vector<std::string> ChangesOf(const std::string& address) const {
        return lab::ChangesOf(commandLog_, address);
    }

    lab::NetnsLab lab_{"cli"};
    lab::CliRunner cli_{lab_, "pc", CORVANE_CLI_EXECUTABLE};
    std::string commandLog_;
    std::string secret_;
};

Json ParseJson(const CliRun& run) {
    try {
        return Json::parse(run.out);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << "\n" << run.out << run.err;
        return Json::array();
    }
}

std::map<std::string, Json> ByMac(const Json& rows) {
    std::map<std::string, Json> found;
    for (const Json& row : rows) found[row.value("mac", "")] = row;
    return found;
}

// The change log's lines, parsed, each said to be by this user on this
// computer at a time in UTC; without those three keys, which only that says.
std::vector<Json> LoggedChanges(const std::vector<std::string>& lines) {
    std::vector<Json> changes;
    for (const std::string& line : lines) {
        Json change = Json::parse(line, nullptr, false);
        if (!change.is_object()) {
            ADD_FAILURE() << "not a whole line: " << line;
            continue;
        }
        EXPECT_EQ(change["user"], platform::CurrentUserName()) << line;
        EXPECT_EQ(change["host"], platform::LocalHostName()) << line;
        const std::string time = change.value("time", "");
        EXPECT_TRUE(time.size() == 20 && time[10] == 'T' && time.back() == 'Z') << line;
        for (const char* key : {"time", "user", "host"}) change.erase(key);
        changes.push_back(std::move(change));
    }
    return changes;
}

TEST_F(CliLab, DiscoverListsEveryConverterInEveryFormat) {
    // JSON, parsed: the converters on both networks, each with where it was heard.
    const CliRun json = Cli({"discover", "--timeout", "2", "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    auto rows = ByMac(ParseJson(json));
    ASSERT_EQ(rows.size(), 15u) << json.out;
    const Json& pump = rows.at("00:1A:2B:02:00:11");
    EXPECT_EQ(pump["ip"], "10.77.1.11");
    EXPECT_EQ(pump["name"], "Pump station");
    EXPECT_EQ(pump["netmask"], "255.255.255.0");
    EXPECT_EQ(pump["has_password"], true);
    EXPECT_EQ(pump["model"], "NXR-730");
    EXPECT_EQ(pump["firmware"], "2.1");
    EXPECT_EQ(pump["generation"], 2);
    EXPECT_EQ(pump["command_port"], 5005);
    EXPECT_EQ(pump["heard_on"], "10.77.1.1");
    EXPECT_EQ(rows.at("00:1A:2B:01:00:20")["heard_on"], "10.77.2.1");
    EXPECT_EQ(rows.at("00:1A:2B:01:00:20")["generation"], 1);
    // One MAC from two addresses: listed once, the other address reported.
    const Json& shared = rows.at("00:1A:2B:01:00:10");
    const std::set<std::string> both = {shared["ip"].get<std::string>(), shared["also_from"][0].get<std::string>()};
    EXPECT_EQ(both, (std::set<std::string>{"10.77.1.10", "10.77.1.33"})) << shared.dump();
    EXPECT_THAT(json.err, HasSubstr("warning: 00:1A:2B:01:00:10 answered from"));

    // CSV, read back: the same converters under the same keys.
    const CliRun csv = Cli({"discover", "--timeout", "2", "--format", "csv", "--lang", "1"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    ops::CsvError error;
    const auto table = ops::ReadCsv(csv.out, error);
    ASSERT_TRUE(table) << error.message;
    ASSERT_EQ(table->size(), 16u);
    EXPECT_THAT((*table)[0], ElementsAre("mac", "ip", "name", "netmask", "gateway", "has_password", "model",
                                         "firmware", "generation", "command_port", "heard_on", "also_from"));
    std::set<std::string> macs;
    for (std::size_t r = 1; r < table->size(); ++r) macs.insert((*table)[r][0]);
    EXPECT_EQ(macs.size(), 15u);

    // JSON lines: one object a line.
    const CliRun ndjson = Cli({"discover", "--timeout", "2", "--format", "ndjson"});
    std::istringstream lines(ndjson.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_NO_THROW((void)Json::parse(line)) << line;
    EXPECT_EQ(count, 15);

    // The table speaks the chosen language; TSV carries the keys.
    const CliRun table2 = Cli({"discover", "--timeout", "2", "--format", "table", "--lang", "4"});
    EXPECT_THAT(table2.out, HasSubstr("Adresse MAC"));
    EXPECT_THAT(table2.out, HasSubstr("Entendu sur"));
    const CliRun tsv = Cli({"discover", "--timeout", "2", "--tsv"});
    EXPECT_THAT(tsv.out, HasSubstr("mac\tip\tname\t"));
    EXPECT_THAT(tsv.out, HasSubstr("00:1A:2B:01:00:10\t10.77.1.10\tBoiler room\t255.255.255.0\t10.77.1.254\tfalse\t"));
}

TEST_F(CliLab, AddressListsRangesBlocksExpectAndTheAdapter) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::set<std::string> macs;
    };
    const Case cases[] = {
        // A block behind the router and a range: unicast reaches what no broadcast does.
        {{"--ip", "10.88.0.0/24,10.77.1.10-11"},
         0,
         {"00:1A:2B:02:00:88", "00:1A:2B:01:00:89", "00:1A:2B:01:00:10", "00:1A:2B:02:00:11"}},
        // One adapter of two: only its network.
        {{"--from", "10.77.2.1", "--timeout", "2"}, 0, {"00:1A:2B:01:00:20"}},
        // Expect stops the search at once (the time-out would be minutes).
        {{"--expect", "2", "--timeout", "600", "--ip", "10.88.0.5,10.88.0.6"}, 0, {"00:1A:2B:02:00:88", "00:1A:2B:01:00:89"}},
        // Nobody at these addresses.
        {{"--ip", "10.77.1.200-210", "--timeout", "1"}, 3, {}},
        // Not an address of this computer; a malformed list.
        {{"--from", "10.9.9.9"}, 2, {}},
        {{"--ip", "10.77.1.5-300"}, 2, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"discover", "--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = Cli(args);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << what << run.err;
        if (c.exitCode == 2) {
            EXPECT_THAT(run.out, IsEmpty()) << what;
            continue;
        }
        std::set<std::string> macs;
        for (const auto& [mac, row] : ByMac(ParseJson(run))) macs.insert(mac);
        EXPECT_EQ(macs, c.macs) << what;
    }
}

TEST_F(CliLab, GetReadsBothGenerationsByAddressAndByMac) {
    const CliRun run = Cli({"get", "10.77.1.10", "00:1a:2b:02:00:11", "--format", "json", "--password-file", secret_});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json rows = ParseJson(run);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["generation"], 1);
    EXPECT_EQ(rows[0]["name"], "Boiler room");
    EXPECT_EQ(rows[0]["ip_mode"], "static");
    EXPECT_EQ(rows[0]["gateway"], "10.77.1.254");
    EXPECT_TRUE(rows[0]["baud_rate"].is_null());
    EXPECT_TRUE(rows[0]["packet_timeout"].is_null());
    EXPECT_EQ(rows[1]["target"], "00:1a:2b:02:00:11");
    EXPECT_EQ(rows[1]["ip"], "10.77.1.11");
    EXPECT_EQ(rows[1]["baud_rate"], 19200);
    EXPECT_TRUE(rows[1]["ip_filter"].contains("enabled"));

    // A password file others may read is refused before anything is sent.
    const std::string open = lab_.WriteFile("open.txt", "admin\n");
    ::chmod(open.c_str(), 0644);
    const CliRun refused = Cli({"get", "10.77.1.11", "--password-file", open});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_THAT(refused.err, HasSubstr("other users may read"));
    EXPECT_EQ(CommandsOf("10.77.1.11").size(), 2u) << "only the first get's login and read";
}

// Each change on its own converter, all at once: the result is verified,
// a second get shows it, and the converter received exactly the changed
// settings, then its restart (then the read-back's login and reads).
TEST_F(CliLab, SetWritesWhatChangedRestartsAndVerifies) {
    const std::string newSecret = PrivateFile("new.txt", "n3w\n");
    struct Case {
        const char* address;
        std::vector<std::string> args;
        std::vector<std::string> written;
        std::vector<std::string> changes;  // writes and restarts in the command log
        const char* after;                 // where it answers afterwards
        std::string key;                   // one setting to see in a second get
        Json value;
        const char* passwordAfter;
    };
    const std::vector<Case> cases = {
        {"10.77.1.20", {"--name", "Renamed"}, {"name"}, {"SBN", "restart"}, "10.77.1.20", "name", "Renamed", ""},
        {"10.77.1.21", {"--ip", "10.77.1.41", "--gateway", "10.77.1.254"}, {"ip", "gateway"},
         {"SLI", "SLG", "restart"}, "10.77.1.41", "gateway", "10.77.1.254", "admin"},
        {"10.77.1.22", {"--dhcp", "on"}, {"ip_mode"}, {"items 17", "restart"}, "10.77.1.22", "ip_mode", "dhcp", ""},
        {"10.77.1.23", {"--command-port", "6001", "--operation-port", "4002"}, {"command_port", "operation_port"},
         {"items 12 14", "restart"}, "10.77.1.23", "operation_port", 4002, "admin"},
        {"10.77.1.24", {"--filter", "10.77.1.1-10.77.1.99"}, {"ip_filter"}, {"items 19 20 21", "restart"},
         "10.77.1.24", "ip_filter", Json{{"enabled", true}, {"start", "10.77.1.1"}, {"end", "10.77.1.99"}}, ""},
        {"10.77.1.25", {"--baud", "115200", "--packet-timeout", "20"}, {"baud_rate", "packet_timeout"},
         {"items 15 16", "restart"}, "10.77.1.25", "baud_rate", 115200, ""},
        {"10.77.1.26", {"--new-password-file", newSecret}, {"password"}, {"items 18", "restart"}, "10.77.1.26",
         "name", "New password", "n3w"},
        {"10.77.1.27", {"--no-password"}, {"password"}, {"items 8", "restart"}, "10.77.1.27", "name", "No password",
         ""},
        {"10.77.1.28", {"--new-password-file", newSecret}, {"password"}, {"SBP", "restart"}, "10.77.1.28", "name",
         "Old password", "n3w"},
    };
    std::vector<lab::Process*> started;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"set", c.address, "--format", "json", "--password-file", secret_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        started.push_back(&Start(args));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const CliRun run = Wait(*started[i]);
        ASSERT_EQ(run.exitCode, 0) << c.address << run.err << run.out;
        const Json rows = ParseJson(run);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["result"], "verified") << c.address;
        EXPECT_EQ(rows[0]["written"], Json(c.written)) << c.address;
        EXPECT_EQ(rows[0]["ip"], c.after) << c.address;
        EXPECT_EQ(ChangesOf(c.address), c.changes) << c.address;

        std::vector<std::string> get = {"get", c.after, "--format", "json"};
        const std::string secretAfter = std::string(c.passwordAfter) == "n3w" ? newSecret : secret_;
        if (*c.passwordAfter != '\0') get.insert(get.end(), {"--password-file", secretAfter});
        const CliRun check = Cli(get);
        ASSERT_EQ(check.exitCode, 0) << c.address << check.err;
        EXPECT_EQ(ParseJson(check)[0][c.key], c.value) << c.address;
    }
    // The runs at once each logged their change whole, by where it was sent.
    std::map<std::string, Json> logged;
    for (const Json& change : LoggedChanges(cli_.ChangeLogLines())) logged[change["ip"]] = change;
    ASSERT_EQ(logged.size(), cases.size());
    for (const Case& c : cases) {
        const Json& change = logged[c.address];
        std::vector<std::string> settings;
        for (const Json& setting : change["changes"]) settings.push_back(setting["setting"]);
        EXPECT_EQ(settings, c.written) << change.dump();
        EXPECT_EQ(change["result"], "verified") << change.dump();
        EXPECT_EQ(change["restart"], true) << change.dump();
    }
}

TEST_F(CliLab, FailuresSayWhatHappenedAndWriteNothingWrong) {
    const std::string wrong = PrivateFile("wrong.txt", "nimda\n");
    struct Case {
        const char* address;
        std::vector<std::string> args;
        int exitCode;
        const char* errorCode;
        std::vector<std::string> changes;
    };
    const Case cases[] = {
        // A wrong password: nothing written, either generation.
        {"10.77.1.21", {"--name", "x", "--password-file", wrong}, 4, "login_refused", {}},
        {"10.77.1.11", {"--name", "x", "--password-file", wrong}, 4, "login_refused", {}},
        // A converter that refuses writes, one that goes silent at its first
        // write, one that never comes back at its new address.
        {"10.77.1.30", {"--name", "x"}, 1, "write_refused", {"items 7"}},
        {"10.77.1.31", {"--name", "x"}, 1, "communication_error", {"SBN"}},
        {"10.77.1.32", {"--ip", "10.99.0.32", "--wait", "3"}, 1, "no_answer_after_restart", {"SLI", "restart"}},
        // Values that fail validation, and a setting the generation lacks:
        // nothing is sent at all.
        {"10.77.1.20", {"--ip", "10.77.1.300"}, 2, "", {}},
        {"10.77.1.20", {"--command-port", "65536"}, 2, "", {}},
        {"10.77.1.20", {"--filter", "10.77.1.1-10.77.1.255"}, 2, "", {}},
        {"10.77.1.20", {"--baud", "9600"}, 2, "unsupported_setting", {}},
        {"10.77.1.20", {"--no-password"}, 2, "unsupported_setting", {}},
        // Nobody answers there.
        {"10.77.1.99", {"--name", "x"}, 3, "no_answer", {}},
    };
    std::vector<lab::Process*> started;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"set", c.address, "--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        started.push_back(&Start(args));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const CliRun run = Wait(*started[i]);
        const std::string what = std::string(c.address) + " " + ::testing::PrintToString(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << what << run.err;
        EXPECT_THAT(run.err, Not(IsEmpty())) << what;
        if (*c.errorCode != '\0') {
            const Json rows = ParseJson(run);
            ASSERT_EQ(rows.size(), 1u) << what;
            EXPECT_EQ(rows[0]["error_code"], c.errorCode) << what;
            EXPECT_NE(rows[0]["result"], "verified") << what;
            // A failure after the write still says what was written, and
            // where the converter was sent.
            if (std::string(c.errorCode) == "no_answer_after_restart") {
                EXPECT_EQ(rows[0]["written"], Json::array({"ip"})) << what;
                EXPECT_EQ(rows[0]["ip"], "10.99.0.32") << what;
            }
        }
    }
    for (const Case& c : cases) {
        if (std::string(c.address) == "10.77.1.20") continue;
        EXPECT_EQ(ChangesOf(c.address), c.changes) << c.address;
    }
    EXPECT_THAT(CommandsOf("10.77.1.20"), IsEmpty()) << "validation failures send nothing";
    // Only the writes that were sent are logged, failed, with why.
    std::set<std::string> failed;
    for (const Json& change : LoggedChanges(cli_.ChangeLogLines())) {
        failed.insert(change.value("ip", ""));
        EXPECT_EQ(change["result"], "failed") << change.dump();
        EXPECT_FALSE(change.value("error", "").empty()) << change.dump();
    }
    EXPECT_EQ(failed, (std::set<std::string>{"10.77.1.30", "10.77.1.31", "10.77.1.32"}));
}

// Each write and restart leaves one line in the user's change log: what it
// changed (a password only as changed), where it was sent and how it ended;
// what changed nothing or was refused before anything was sent leaves none.
// The log verb reads the lines back, the older file first, for one
// converter or since a time.
TEST_F(CliLab, TheChangeLogHoldsEveryWriteAndRestartAndLogReadsItBack) {
    const std::string newSecret = PrivateFile("new.txt", "n3w0rd\n");
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } runs[] = {
        {{"set", "10.77.1.20", "--name", "Logged"}, 0},
        {{"set", "10.77.1.20", "--name", "Logged"}, 0},     // unchanged
        {{"set", "10.77.1.20", "--ip", "10.77.1.300"}, 2},  // refused before anything is sent
        {{"set", "10.77.1.26", "--new-password-file", newSecret, "--password-file", secret_}, 0},
        {{"set", "10.77.1.30", "--name", "Refused"}, 1},
        {{"set", "10.77.1.24", "--filter", "10.77.1.1-10.77.1.99", "--no-restart"}, 0},
        {{"restart", "10.77.1.22", "--wait", "10"}, 0},
    };
    for (const auto& run : runs) {
        const CliRun done = Cli(run.args);
        EXPECT_EQ(done.exitCode, run.exitCode) << ::testing::PrintToString(run.args) << done.err;
    }
    const std::vector<std::string> lines = cli_.ChangeLogLines();
    std::vector<Json> changes = LoggedChanges(lines);
    ASSERT_EQ(changes.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_FALSE(changes[2].value("error", "").empty());
    changes[2].erase("error");
    const Json filterOff = {{"enabled", false}, {"start", "0.0.0.0"}, {"end", "0.0.0.0"}};
    const Json filterOn = {{"enabled", true}, {"start", "10.77.1.1"}, {"end", "10.77.1.99"}};
    EXPECT_EQ(changes,
              (std::vector<Json>{
                  {{"tool", "command line"},
                   {"verb", "set"},
                   {"mac", "00:1A:2B:01:00:A0"},
                   {"ip", "10.77.1.20"},
                   {"generation", 1},
                   {"changes", Json::array({Json{{"setting", "name"}, {"old", "Set name"}, {"new", "Logged"}}})},
                   {"restart", true},
                   {"result", "verified"}},
                  {{"tool", "command line"},
                   {"verb", "set"},
                   {"mac", "00:1A:2B:02:00:A6"},
                   {"ip", "10.77.1.26"},
                   {"generation", 2},
                   {"changes", Json::array({Json{{"setting", "password"}, {"old", nullptr}, {"new", "changed"}}})},
                   {"restart", true},
                   {"result", "verified"}},
                  {{"tool", "command line"},
                   {"verb", "set"},
                   {"mac", "00:1A:2B:02:00:B0"},
                   {"ip", "10.77.1.30"},
                   {"generation", 2},
                   {"changes", Json::array({Json{{"setting", "name"}, {"old", "Refuses"}, {"new", "Refused"}}})},
                   {"restart", false},
                   {"result", "failed"}},
                  {{"tool", "command line"},
                   {"verb", "set"},
                   {"mac", "00:1A:2B:02:00:A4"},
                   {"ip", "10.77.1.24"},
                   {"generation", 2},
                   {"changes", Json::array({Json{{"setting", "ip_filter"}, {"old", filterOff}, {"new", filterOn}}})},
                   {"restart", false},
                   {"result", "written"}},
                  {{"tool", "command line"},
                   {"verb", "restart"},
                   {"mac", "00:1A:2B:02:00:A2"},
                   {"ip", "10.77.1.22"},
                   {"generation", 2},
                   {"changes", Json::array()},
                   {"restart", true},
                   {"result", "restarted"}},
              }));
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("n3w0rd"), std::string::npos) << line;
        EXPECT_EQ(line.find("admin"), std::string::npos) << line;
    }

    // The file before the current one, with an old change and a line that is none.
    std::ofstream(cli_.DataFolder() + "/Corvane/changes.1.jsonl")
        << R"({"time":"2020-03-01T08:00:00Z","user":"ana","host":"ws","tool":"window","verb":"configuration",)"
           R"("mac":"00:1A:2B:01:00:A0","ip":"10.77.1.20","generation":1,"changes":[],"restart":true,)"
           R"("result":"restarted"})"
        << "\nnot a change\n";
    const CliRun all = Cli({"log", "--format", "json"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const Json listed = ParseJson(all);
    ASSERT_EQ(listed.size(), 6u) << all.out;
    EXPECT_EQ(listed[0]["time"], "2020-03-01T08:00:00Z") << "the older file first";
    EXPECT_EQ(listed[1], Json::parse(lines[0]));
    EXPECT_EQ(all.err, "1 line of the change log skipped: not a change\n");
    const struct {
        std::vector<std::string> filter;
        std::vector<std::string> verbs;
    } filters[] = {
        {{"--mac", "00:1a:2b:01:00:a0"}, {"configuration", "set"}},
        {{"--mac", "00-1A-2B-01-00-A0", "--since", "7d"}, {"set"}},
        {{"--since", "2020-03-01T08:00:01Z"}, {"set", "set", "set", "set", "restart"}},
        {{"--since", "2020-03-01"}, {"configuration", "set", "set", "set", "set", "restart"}},
        {{"--mac", "00:1A:2B:02:00:A2", "--since", "1h"}, {"restart"}},
        {{"--mac", "00:1A:2B:0F:0F:0F"}, {}},
    };
    for (const auto& f : filters) {
        std::vector<std::string> args = {"log", "--format", "ndjson"};
        args.insert(args.end(), f.filter.begin(), f.filter.end());
        const CliRun run = Cli(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> verbs;
        std::istringstream rows(run.out);
        for (std::string row; std::getline(rows, row);) verbs.push_back(Json::parse(row)["verb"]);
        EXPECT_EQ(verbs, f.verbs) << ::testing::PrintToString(f.filter);
    }
    // The flat formats say each change in a column.
    const CliRun csv = Cli({"log", "--format", "csv", "--mac", "00:1A:2B:02:00:A4"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    ops::CsvError error;
    const auto table = ops::ReadCsv(csv.out, error);
    ASSERT_TRUE(table) << error.message;
    ASSERT_EQ(table->size(), 2u) << csv.out;
    EXPECT_THAT((*table)[0], ElementsAre("time", "user", "host", "tool", "verb", "mac", "ip", "generation", "changes",
                                         "restart", "result", "error"));
    EXPECT_EQ((*table)[1][8], "ip_filter: off (0.0.0.0-0.0.0.0) -> 10.77.1.1-10.77.1.99");
    EXPECT_EQ((*table)[1][10], "written");
    for (const char* bad : {"yesterday", "2026-02-30", "10"}) {
        EXPECT_EQ(Cli({"log", "--since", bad}).exitCode, 2) << bad;
    }
    EXPECT_EQ(Cli({"log", "--mac", "10.77.1.20"}).exitCode, 2);

    // A log that cannot be written (the data folder is a file) stops no
    // change: two restarts, one warning.
    const std::string notAFolder = lab_.WriteFile("not-a-folder", "");
    const CliRun unlogged = cli_.Wait(
        cli_.Start({"restart", "10.77.1.20", "10.77.1.22", "--wait", "10"}, {}, {"XDG_DATA_HOME=" + notAFolder}));
    EXPECT_EQ(unlogged.exitCode, 0) << unlogged.err;
    EXPECT_EQ(CountOf(unlogged.err, "warning: the change log cannot be written"), 1) << unlogged.err;
    EXPECT_EQ(cli_.ChangeLogLines(), lines);
}

TEST_F(CliLab, CtrlCEndsASearchWithWhatWasFound) {
    lab::Process& search = Start({"discover", "--timeout", "600", "--format", "ndjson"});
    // Until the first converters have been heard: their replies take
    // milliseconds, the search would go on for ten minutes.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ::kill(search.pid, SIGINT);
    const CliRun run = Wait(search);
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_THAT(run.out, HasSubstr("\"mac\":\"00:1A:2B:01:00:10\""));
}

// A sweep asks only the addresses it names, one by one: not a broadcast
// address that a range runs into, nor an empty list; an address without a
// route is said once, not waited on. A second-generation converter's
// firmware is discovery's; an address written without a restart shows as
// pending, and the restart waits for the converter there.
TEST_F(CliLab, SweepsAskWhatTheyNameAndPendingAddressesAreFollowed) {
    const CliRun edge = Cli({"discover", "--ip", "10.77.1.250-255", "--timeout", "1", "--format", "json"});
    EXPECT_EQ(edge.exitCode, 3) << edge.err;
    EXPECT_EQ(ParseJson(edge), Json::array()) << "nobody at .250 to .254; .255 is not asked";
    EXPECT_THAT(edge.err, HasSubstr("not asked: 10.77.1.255"));

    const CliRun nowhere = Cli({"discover", "--ip", "10.99.99.1-3,10.77.1.10", "--timeout", "1", "--format", "json"});
    EXPECT_EQ(nowhere.exitCode, 0) << nowhere.err;
    EXPECT_THAT(nowhere.err, HasSubstr("no route to 3 of the addresses asked: 10.99.99.1 10.99.99.2 10.99.99.3"));
    EXPECT_EQ(ParseJson(nowhere).size(), 1u);

    const CliRun empty = Cli({"discover", "--ip", "", "--timeout", "1"});
    EXPECT_EQ(empty.exitCode, 2) << empty.err;

    const CliRun second = Cli({"get", "10.77.1.11", "--format", "json", "--password-file", secret_});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(ParseJson(second)[0]["firmware"], "2.1");

    const CliRun written = Cli({"set", "10.77.1.20", "--ip", "10.77.1.45", "--no-restart", "--format", "json"});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const CliRun pending = Cli({"get", "10.77.1.20", "--format", "json"});
    ASSERT_EQ(pending.exitCode, 0) << pending.err;
    EXPECT_EQ(ParseJson(pending)[0]["pending_ip"], "10.77.1.45");
    const CliRun restarted = Cli({"restart", "10.77.1.20", "--format", "json", "--wait", "10"});
    ASSERT_EQ(restarted.exitCode, 0) << restarted.err;
    EXPECT_EQ(ParseJson(restarted)[0]["ip"], "10.77.1.45");
}

}  // namespace
}  // namespace corvane
