// Site-wide commissioning with corvane-cli against a site of simulated
// converters of both generations, some behind passwords: backup, diff, plan,
// apply (dry run, conflicts, failures, retries, restores, Ctrl+C).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "ops/csv.h"
#include "support/cli_runner.h"
#include "support/netns_lab.h"

namespace corvane {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Json = nlohmann::json;

// Takes corvane-cli through the work on a whole site and checks each step against the tool's files
// and exit code, the commands the simulator logged and the tool's own change log. Mac and SiteIni
// derive a converter's MAC, generation, name and password from its number, and the tests work out
// what they expect by the same rule, so these have to change together. A test calls Start first:
// it builds the network, starts the simulator and writes the password file. Changes and Writes
// read the simulator's log anew at each call, so a result kept from an earlier call can be
// compared with a later one.
constexpr int kSite = 20;  // converters 10.77.1.10 to .29

// The fourth byte is the generation and the last one the number in hex: 10 gives 00:1A:2B:01:00:0A
// and 11 gives 00:1A:2B:02:00:0B. Tests with MACs written out rely on this.
std::string Mac(int n) {
    // 17 characters and the closing zero; numbers up to 255 keep to two hex digits.
    char text[18];
    std::snprintf(text, sizeof text, "00:1A:2B:%02X:00:%02X", n % 2 ? 2 : 1, n);
    return text;
}

// Odd converters are of the second generation; every third has a password.
std::string SiteIni(const std::string& extra = {}) {
    std::string ini;
    for (int n = 10; n < 10 + kSite; ++n) {
        ini += "[converter]\nip = 10.77.1." + std::to_string(n) + "/24\nmac = " + Mac(n) +
               "\ngeneration = " + (n % 2 ? "2" : "1") + "\nname = Unit " + std::to_string(n) +
               "\ngateway = 10.77.1.254\n";
        // Within 10 to 29 these are 12, 15, 18, 21, 24 and 27, so both generations have protected
        // converters. The password is the number after "pw", as in pw12.
        if (n % 3 == 0) ini += "password = yes\npassword_text = pw" + std::to_string(n) + "\n";
        ini += "\n";
    }
    // The loop ends with a blank line, so sections passed in extra can follow directly.
    return ini + extra;
}

using lab::CliRun;

class SiteLab : public ::testing::Test {
protected:
    // Not SetUp, because a test chooses its own converters and may have to set extraPasswords_
    // first.
    void Start(const std::string& ini) {
        lab_.AddNamespace("pc");
        lab_.AddNamespace("dev");
        lab_.Link("pc", "eth0", "10.77.1.1/24", "dev", "eth0", "10.77.1.254/24");
        commandLog_ = lab_.WriteFile("commands.log", "");
        std::istringstream lines(ini);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("ip = ", 0) == 0) lab_.AddAddress("dev", "eth0", line.substr(5));
        }
        lab::Process& sim = lab_.Spawn(
            "dev", {CORVANE_SIM_EXECUTABLE, "--config", lab_.WriteFile("site.ini", ini), "--command-log", commandLog_});
        lab_.WaitForUdpPort("dev", 5000, &sim);
        // One line per protected converter.
        std::string passwords = "# the site's passwords\n";
        for (int n = 10; n < 10 + kSite; n += 1) {
            // The same rule as in SiteIni, written once more; if one changes alone, the logins
            // fail.
            if (n % 3 == 0) passwords += Mac(n) + " pw" + std::to_string(n) + "\n";
        }
        passwords_ = Private("passwords.txt", passwords + extraPasswords_);
    }

    std::string Private(const std::string& name, const std::string& contents) {
        const std::string path = lab_.WriteFile(name, contents);
        ::chmod(path.c_str(), 0600);
        return path;
    }

    // Also creates the file, empty, so the tool finds a file there and has to write over it.
    // Calling this again for a file already filled would not give back its contents.
    std::string Path(const std::string& name) { return lab_.WriteFile(name, ""); }

    lab::Process& Launch(const std::vector<std::string>& args) { return cli_.Start(args); }
    CliRun Wait(lab::Process& p) { return cli_.Wait(p); }
    CliRun Cli(const std::vector<std::string>& args) { return cli_.Run(args); }
    static std::string Read(const std::string& path) { return lab::CliRunner::Read(path); }

    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the next command reads it.
    static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    // Writes and restarts each converter received, by its address at the time.
    std::map<std::string, std::vector<std::string>> Changes() const {
        std::ifstream file(commandLog_);
        std::map<std::string, std::vector<std::string>> changes;
        for (std::string line; std::getline(file, line);) {
            // A line is the address, a blank and the command, which may hold blanks itself, so
            // only the first one divides.
            const std::size_t blank = line.find(' ');
            const std::string address = line.substr(0, blank);
            const std::string command = line.substr(blank + 1);
            // First-generation commands are text and second-generation ones hex bytes, hence two
            // forms for a restart. This test has to come before the one for "$S", because "$SYCR"
            // begins with the same two characters and would be taken for a write.
            if (command.rfind("$SYCR", 0) == 0 || command.rfind("02 ", 0) == 0) {
                changes[address].push_back("restart");
            } else if (command.rfind("$S", 0) == 0) {
                changes[address].push_back(command.substr(1, 3));
            } else if (command.rfind("04 ", 0) == 0) {
                changes[address].push_back("write");
            }
        }
        // Reads are passed over, so a converter that was only read has no entry: at() throws for
        // it, while [] gives an empty list.
        return changes;
    }

    // Counts writes over the whole site and leaves restarts out: one write with its restart counts
    // as 1.
    std::size_t Writes() const {
        std::size_t count = 0;
        for (const auto& [address, list] : Changes()) {
            for (const std::string& c : list) count += c != "restart" ? 1 : 0;
        }
        return count;
    }

    static Json Parse(const std::string& text) {
        try {
            return Json::parse(text);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << "\n" << text;
            // A null value, over which a loop runs zero times; the failure is already recorded, so
            // the test cannot pass because of it.
            return Json();
        }
    }

    lab::NetnsLab lab_{"site"};
    std::string commandLog_;
    std::string passwords_;
    // Has to be set before Start, which appends it to the password file; later changes have no
    // effect.
    std::string extraPasswords_;
    lab::CliRunner cli_{lab_, "pc", CORVANE_CLI_EXECUTABLE};
};

// Uses the backup as the yardstick: first the untouched site must show no difference, then one
// changed name must show up as the only one.
TEST_F(SiteLab, BackupThenDiffShowsExactlyWhatChanged) {
    Start(SiteIni());
    const std::string site = Path("site.json");
    const CliRun backup = Cli({"backup", "-o", site, "--password-file", passwords_, "--timeout", "2"});
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    const Json file = Parse(Read(site));
    EXPECT_EQ(file["corvane_site"], 1);
    ASSERT_EQ(file["converters"].size(), static_cast<std::size_t>(kSite));
    // The passwords of 12, 15 and 18 begin with this text, and no name or MAC in the site contains
    // it.
    EXPECT_EQ(Read(site).find("pw1"), std::string::npos) << "no password in a backup";
    for (const Json& c : file["converters"]) {
        EXPECT_TRUE(c.contains("name") && c.contains("ip_filter")) << c.dump();
        // Position 10 is the second digit of the MAC's fourth byte, where Mac puts the generation.
        EXPECT_EQ(c["generation"], c["mac"].get<std::string>()[10] == '2' ? 2 : 1) << c.dump();
    }

    const CliRun same = Cli({"diff", site, "--password-file", passwords_, "--timeout", "2", "--format", "json"});
    // As with the diff command of Unix, 0 means no difference and 1, further down, that there are
    // some.
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(Parse(same.out), Json::array());

    const CliRun set = Cli({"set", "10.77.1.12", "--name", "Drifted", "--password-file", passwords_});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const CliRun diff = Cli({"diff", site, "--password-file", passwords_, "--timeout", "2", "--format", "json"});
    EXPECT_EQ(diff.exitCode, 1) << diff.err;
    // The whole array is compared, so a row too many for one of the other nineteen converters
    // fails here as well.
    EXPECT_EQ(Parse(diff.out), Json::parse(R"([{"mac": ")" + Mac(12) +
                                           R"(", "ip": "10.77.1.12", "setting": "name", "backup": "Unit 12",
                                               "now": "Drifted", "change": "changed"}])"));
}

// Follows one plan from its making to a repeated apply: numbering, dry run, the real run, both
// logs, and a second run that finds nothing left to do.
TEST_F(SiteLab, PlanNumbersApplyVerifiesEveryConverterAtItsNewAddress) {
    Start(SiteIni());
    const std::string site = Path("site.json");
    ASSERT_EQ(Cli({"backup", "-o", site, "--password-file", passwords_, "--timeout", "2"}).exitCode, 0);
    const std::string plan = Path("plan.csv");
    const CliRun planned = Cli({"plan", site, "-o", plan, "--number-from", "10.77.1.100"});
    ASSERT_EQ(planned.exitCode, 0) << planned.err;
    ops::CsvError error;
    const auto rows = ops::ReadCsv(Read(plan), error);
    ASSERT_TRUE(rows) << error.message;
    // The header and one row for each converter.
    ASSERT_EQ(rows->size(), kSite + 1u);
    EXPECT_EQ((*rows)[0][0], "mac");
    EXPECT_EQ((*rows)[1][0], Mac(10)) << "MAC order";
    // Looked up by name, so the test does not fix the order of the columns.
    const auto column = std::find((*rows)[0].begin(), (*rows)[0].end(), "new_ip") - (*rows)[0].begin();
    EXPECT_EQ((*rows)[1][column], "10.77.1.100");
    // Numbering runs without gaps from 100, so the twentieth converter gets 100 + 20 - 1 = 119.
    EXPECT_EQ((*rows)[kSite][column], "10.77.1." + std::to_string(100 + kSite - 1));

    // The dry run lists one change per converter and writes nothing.
    const CliRun dry = Cli({"apply", plan, "--dry-run", "--password-file", passwords_, "--format", "json"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    const Json changes = Parse(dry.out);
    // The plan came from a backup of the same site, so the new address is the only difference and
    // the other columns bring no changes.
    ASSERT_EQ(changes.size(), static_cast<std::size_t>(kSite));
    for (const Json& c : changes) {
        EXPECT_EQ(c["setting"], "ip");
        EXPECT_NE(c["old"], c["new"]);
    }
    // Looks at what reached the converters, since the tool's own output would not show a stray
    // write.
    EXPECT_EQ(Writes(), 0u);
    EXPECT_THAT(cli_.ChangeLogLines(), IsEmpty()) << "a dry run logs nothing";

    const std::string report = Path("report.json");
    const CliRun applied = Cli({"apply", plan, "--password-file", passwords_, "--report", report, "--jobs", "8"});
    ASSERT_EQ(applied.exitCode, 0) << applied.err << applied.out;
    const Json result = Parse(Read(report));
    ASSERT_EQ(result["converters"].size(), static_cast<std::size_t>(kSite));
    for (const Json& c : result["converters"]) {
        EXPECT_EQ(c["state"], "verified") << c.dump();
        // Exactly the address: settings in the plan that already match must not be written again.
        EXPECT_EQ(c["written"], Json::array({"ip"})) << c.dump();
        EXPECT_EQ(c["ip_after"], c["new"]["ip"]) << c.dump();
        EXPECT_EQ(c["old"]["ip"], c["ip_before"]) << c.dump();
    }
    // Exactly the planned writes, then the restart, on every converter.
    const auto writes = Changes();
    for (int n = 10; n < 10 + kSite; ++n) {
        // Odd numbers are second generation and show as "write", even ones as "SLI". Comparing the
        // whole list also rules out a second write or a second restart.
        const std::vector<std::string> expected =
            n % 2 ? std::vector<std::string>{"write", "restart"} : std::vector<std::string>{"SLI", "restart"};
        // The log has the address a converter had when the command came, so write and restart
        // stand under the old one. at() throws if a converter was left out.
        EXPECT_EQ(writes.at("10.77.1." + std::to_string(n)), expected) << n;
    }
    // Eight jobs at once logged a whole line each: the address written where
    // the converter answered, the new one it answers at now.
    std::map<std::string, Json> logged;
    for (const std::string& line : cli_.ChangeLogLines()) {
        // Parsing without exceptions: a line torn by another job gives a value that is no object,
        // so the next check fails and shows the line.
        const Json change = Json::parse(line, nullptr, false);
        ASSERT_TRUE(change.is_object()) << line;
        logged[change.value("mac", "")] = change;
    }
    // Two lines for one converter would fall together in the map; the line count at the end of the
    // test excludes that.
    ASSERT_EQ(logged.size(), static_cast<std::size_t>(kSite));
    for (const Json& c : result["converters"]) {
        const Json& change = logged[c["mac"]];
        EXPECT_EQ(change["tool"], "command line");
        EXPECT_EQ(change["verb"], "apply");
        EXPECT_EQ(change["ip"], c["ip_before"]);
        // The list has to hold this single entry, with the old and the new address taken from the
        // report, so that report and change log agree.
        EXPECT_EQ(change["changes"],
                  Json::array({Json{{"setting", "ip"}, {"old", c["ip_before"]}, {"new", c["ip_after"]}}}));
        EXPECT_EQ(change["restart"], true);
        EXPECT_EQ(change["result"], "verified");
        EXPECT_FALSE(change.contains("error")) << change.dump();
    }
    // The site answers at its new addresses, and a second apply changes
    // nothing, nor logs anything.
    const CliRun again = Cli({"apply", plan, "--password-file", passwords_, "--format", "json"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    for (const Json& c : Parse(again.out)) EXPECT_EQ(c["state"], "unchanged") << c.dump();
    EXPECT_EQ(cli_.ChangeLogLines().size(), static_cast<std::size_t>(kSite));
}

// The conflicts are of different kinds: between two rows, with a converter that answers already,
// within one row, and in the file's syntax. Each has to end the run with exit code 2 before the
// first write.
TEST_F(SiteLab, AnyConflictRefusesTheWholePlan) {
    Start(SiteIni());
    struct Case {
        const char* plan;
        const char* says;
    };
    const Case cases[] = {
        {"mac,new_ip\n00:1A:2B:01:00:0A,10.77.1.200\n00:1A:2B:02:00:0B,10.77.1.200\n", "given to 2 converters"},
        {"mac,new_ip\n00:1A:2B:01:00:0A,10.77.1.11\n", "answers there already"},
        {"mac,new_ip\n00:1A:2B:01:00:0A,10.77.2.10\n", "gateway 10.77.1.254 lies outside 10.77.2.10"},
        {"mac,new_ip\n00:1A:2B:01:00:0A,10.77.1.256\n", "line 2 (00:1A:2B:01:00:0A): Wrong value: IP Address"},
        {"mac,new_name\n00:1A:2B:01:00:0A,\n00:1A:2B:0F:0F:0F,Ghost\n", "line 3 (00:1A:2B:0F:0F:0F): not found"},
        {"mac,new_ip_mode\n00:1A:2B:01:00:0A,auto\n", "line 2: new_ip_mode is static or dhcp"},
        {"mac,new_name\n00:1A:2B:01:00:0A,\"open\n", "line 2: a quoted field is not closed"},
    };
    for (const Case& c : cases) {
        const std::string plan = lab_.WriteFile("conflict.csv", c.plan);
        const CliRun run = Cli({"apply", plan, "--password-file", passwords_, "--timeout", "2"});
        EXPECT_EQ(run.exitCode, 2) << c.plan << run.err;
        // The text has to name the cause, so a plan refused for another reason does not pass.
        EXPECT_THAT(run.err, HasSubstr(c.says)) << c.plan;
        // The log is not emptied between the cases, so the count covers all plans tried so far.
        EXPECT_EQ(Writes(), 0u) << c.plan;
    }
}

// Three converters fail, each in its own way: one refuses writes, one falls silent part way, and
// one has a password other than the one in the file.
TEST_F(SiteLab, FailuresNeverStopTheOthersAndOnlyFailedRetriesThem) {
    // The simulated converter's password is "right"; this line makes the login fail.
    extraPasswords_ = "00:1A:2B:02:00:42 wrong\n";
    Start(SiteIni("[converter]\nip = 10.77.1.40/24\nmac = 00:1A:2B:02:00:40\ngeneration = 2\nname = Refuses\n"
                  "refuse_writes = yes\n\n"
                  "[converter]\nip = 10.77.1.41/24\nmac = 00:1A:2B:01:00:41\ngeneration = 1\nname = Silent\n"
                  "silent_on = 13\n\n"
                  "[converter]\nip = 10.77.1.42/24\nmac = 00:1A:2B:02:00:42\ngeneration = 2\nname = Locked\n"
                  "password = yes\npassword_text = right\n"));
    std::string text = "mac,new_name\n";
    // Six converters that must succeed beside the failures; 12 and 15 are among them, so a working
    // login is covered too.
    for (int n = 10; n < 16; ++n) text += Mac(n) + ",Renamed " + std::to_string(n) + "\n";
    text += "00:1A:2B:02:00:40,R\n00:1A:2B:01:00:41,S\n00:1A:2B:02:00:42,L\n";
    text += Mac(16) + ",\n";  // a row that asks for nothing: in the report all the same
    const std::string plan = lab_.WriteFile("plan.csv", text);
    const std::string report = Path("report.json");
    const CliRun run = Cli({"apply", plan, "--password-file", passwords_, "--report", report, "--jobs", "4"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const Json result = Parse(Read(report));
    std::map<std::string, Json> byMac;
    // Four jobs run at once, so the entries are found by MAC and not by position.
    for (const Json& c : result["converters"]) byMac[c["mac"]] = c;
    for (int n = 10; n < 16; ++n) EXPECT_EQ(byMac[Mac(n)]["state"], "verified") << n;
    EXPECT_EQ(byMac["00:1A:2B:02:00:40"]["error_code"], "write_refused");
    EXPECT_EQ(byMac["00:1A:2B:01:00:41"]["error_code"], "communication_error");
    EXPECT_EQ(byMac["00:1A:2B:02:00:42"]["error_code"], "login_refused");
    for (const char* mac : {"00:1A:2B:02:00:40", "00:1A:2B:01:00:41", "00:1A:2B:02:00:42"}) {
        EXPECT_EQ(byMac[mac]["state"], "failed") << mac;
        EXPECT_FALSE(byMac[mac]["error"].get<std::string>().empty()) << mac;
    }

    // A failure before the write keeps what was read of the converter.
    EXPECT_EQ(byMac["00:1A:2B:01:00:41"]["old"]["name"], "Silent");
    EXPECT_EQ(byMac[Mac(16)]["state"], "unchanged");
    EXPECT_TRUE(Changes()["10.77.1.16"].empty());

    // The retry touches only the three that failed; its report holds the
    // whole site: the others as the first report left them.
    const auto changesBefore = Changes();
    const std::string retry = Path("retry.json");
    const CliRun again =
        Cli({"apply", plan, "--password-file", passwords_, "--only-failed", report, "--report", retry});
    // The simulator still behaves the same, so the three fail again and the exit code stays 1.
    EXPECT_EQ(again.exitCode, 1) << again.err;
    for (int n = 10; n < 16; ++n) {
        const std::string address = "10.77.1." + std::to_string(n);
        EXPECT_EQ(Changes()[address], changesBefore.at(address)) << address << " was not retried";
    }
    const Json retriedReport = Parse(Read(retry));
    std::map<std::string, std::string> states;
    for (const Json& c : retriedReport["converters"]) states[c["mac"]] = c["state"];
    // Six renamed, one row that asked for nothing and three failed: the plan's ten rows, not the
    // 23 converters that exist.
    ASSERT_EQ(states.size(), 10u) << retriedReport.dump(2);
    EXPECT_EQ(states[Mac(16)], "unchanged");
    for (int n = 10; n < 16; ++n) EXPECT_EQ(states[Mac(n)], "verified") << n;
    for (const char* mac : {"00:1A:2B:02:00:40", "00:1A:2B:01:00:41", "00:1A:2B:02:00:42"}) {
        EXPECT_EQ(states[mac], "failed") << mac;
    }
}

// Takes the backup of one converter, edits it as a user would and applies it to another MAC, then
// reads the spare back at its new address.
TEST_F(SiteLab, ABackupIsRestoredOntoAReplacementUnit) {
    Start(SiteIni("[converter]\nip = 10.77.1.50/24\nmac = 00:1A:2B:02:00:50\ngeneration = 2\nname = Spare\n"
                  "baud_rate = 9600\n"));
    // The broken unit's backup: the second-generation converter at .11.
    const std::string site = Path("site.json");
    // Converter 11 has no password, since 11 is no multiple of 3, and neither has the spare, so
    // the commands after this one need no password file.
    ASSERT_EQ(Cli({"backup", "-o", site, "--ip", "10.77.1.11", "--password-file", passwords_}).exitCode, 0);
    Json file = Parse(Read(site));
    ASSERT_EQ(file["converters"].size(), 1u);
    // The old unit is gone from the site: its settings go to the spare.
    file["converters"][0]["ip"] = "10.77.1.51";
    // The simulator still runs converter 11 at its old address, so the backup is given a free one
    // as well; otherwise the spare would be sent to an address that is taken.
    file["converters"][0]["name"] = "Pump 11";
    Write(site, file.dump());
    // The old MAC stands left of the equals sign and the unit that takes over its settings on the
    // right.
    const CliRun run = Cli({"apply", site, "--mac", Mac(11) + "=00:1A:2B:02:00:50", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    const Json rows = Parse(run.out);
    ASSERT_EQ(rows.size(), 1u);
    // The row is reported under the MAC of the unit that was written, not the one in the backup.
    EXPECT_EQ(rows[0]["mac"], "00:1A:2B:02:00:50");
    EXPECT_EQ(rows[0]["state"], "verified");
    EXPECT_EQ(rows[0]["ip"], "10.77.1.51");
    const CliRun get = Cli({"get", "10.77.1.51", "--format", "json"});
    ASSERT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(Parse(get.out)[0]["name"], "Pump 11");
    // Compared with the value in the backup, because SiteIni sets no speed and the test should not
    // depend on the simulator's default.
    EXPECT_EQ(Parse(get.out)[0]["baud_rate"], file["converters"][0]["baud_rate"]);
}

// After one Ctrl+C the converters already begun are finished and the rest are left alone; the
// report has to account for all twenty.
TEST_F(SiteLab, CtrlCFinishesWhatIsUnderWayAndReportsWhereEachStands) {
    Start(SiteIni());
    std::string text = "mac,new_name\n";
    for (int n = 10; n < 10 + kSite; ++n) text += Mac(n) + ",Stop " + std::to_string(n) + "\n";
    const std::string plan = lab_.WriteFile("plan.csv", text);
    const std::string report = Path("report.json");
    lab::Process& run = Launch({"apply", plan, "--password-file", passwords_, "--report", report, "--jobs", "2"});
    // A converter takes seconds (write, restart, wait, read back): two at a
    // time, twenty cannot all be done by then.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ::kill(run.pid, SIGINT);
    const CliRun ended = Wait(run);
    EXPECT_EQ(ended.exitCode, 130) << ended.err;
    const Json result = Parse(Read(report));
    EXPECT_EQ(result["interrupted"], true);
    std::map<std::string, int> states;
    // A state that is missing counts as 0, since [] adds it with that value.
    for (const Json& c : result["converters"]) ++states[c["state"]];
    EXPECT_GT(states["verified"], 0);
    EXPECT_GT(states["not_started"], 0);
    // The two states have to make up the whole site, so no converter ended half done, failed or
    // missing from the report.
    EXPECT_EQ(states["verified"] + states["not_started"], kSite) << result.dump(2);
    // No converter was written without its restart.
    for (const auto& [address, changes] : Changes()) {
        ASSERT_FALSE(changes.empty());
        // Each list has to end with a restart; a write as its last entry would be a setting stored
        // but not yet in force.
        EXPECT_EQ(changes.back(), "restart") << address;
    }
}

// A second Ctrl+C stops waiting for the converters under way: the run ends
// at once (long before the converter's wait would), the report says that
// the converter was written and restarted but not seen again, and nothing
// of the run is left in the temporary folder.
TEST_F(SiteLab, ASecondCtrlCStopsWaitingAndTheReportSaysWhereEachStands) {
    // A converter that ignores its restart (the login, eleven reads, the
    // address, then the restart is its 14th command).
    Start(
        SiteIni("[converter]\nip = 10.77.1.40/24\nmac = 00:1A:2B:01:00:40\ngeneration = 1\nname = Stays\n"
                "silent_on = 14\n"));
    // A new address and not a name, so the report can show the difference between the address
    // planned and a converter that was never seen there.
    const std::string plan = lab_.WriteFile("plan.csv", "mac,new_ip\n00:1A:2B:01:00:40,10.77.1.200\n");
    const std::string report = Path("report.json");
    // Written only to learn the lab's folder: its path up to the last slash, with "/tmp" added,
    // becomes the tool's own temporary folder.
    const std::string marker = lab_.WriteFile("temp-marker", "");
    const std::string tempFolder = marker.substr(0, marker.rfind('/')) + "/tmp";
    std::filesystem::create_directory(tempFolder);
    lab::Process& run =
        cli_.Start({"apply", plan, "--ip", "10.77.1.40", "--timeout", "2", "--wait", "120", "--report", report}, {},
                   {"TMPDIR=" + tempFolder});
    // Until the restart went out.
    for (int i = 0; i < 300; ++i) {
        const auto changes = Changes()["10.77.1.40"];
        if (!changes.empty() && changes.back() == "restart") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(Changes()["10.77.1.40"], (std::vector<std::string>{"SLI", "restart"}));
    ::kill(run.pid, SIGINT);
    // Waits up to 2 seconds until the tool has announced the first signal. Two SIGINT sent in
    // quick succession can merge into one, because a signal that is already pending is not queued
    // again.
    for (int i = 0; i < 100 && Read(cli_.ErrorPath(run)).find("Ctrl+C again") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_THAT(Read(cli_.ErrorPath(run)), HasSubstr("those under way are finished (Ctrl+C again stops waiting"));
    EXPECT_TRUE(lab_.Running(run)) << "the first Ctrl+C lets the converter under way finish";
    const auto second = std::chrono::steady_clock::now();
    ::kill(run.pid, SIGINT);
    const CliRun ended = Wait(run);
    // Half of the 120 seconds given with --wait: room for a slow machine, yet clearly less than
    // waiting to the end.
    EXPECT_LT(std::chrono::steady_clock::now() - second, std::chrono::seconds(60)) << "it did not wait out its 120 s";
    EXPECT_EQ(ended.exitCode, 130) << ended.err;
    const Json result = Parse(Read(report));
    ASSERT_EQ(result["converters"].size(), 1u) << result.dump(2);
    const Json& entry = result["converters"][0];
    EXPECT_EQ(entry["state"], "restarted_unverified") << entry.dump(2);
    EXPECT_EQ(entry["written"], Json::array({"ip"}));
    // The address that was written, although the converter was not seen there; the state above
    // tells the reader so.
    EXPECT_EQ(entry["ip_after"], "10.77.1.200");
    EXPECT_EQ(entry["old"]["name"], "Stays");
    // Counts the entries in the folder. It was created empty for this run alone, so one left over
    // can only come from the tool.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tempFolder), std::filesystem::directory_iterator()), 0)
        << "the transport libraries' folder is gone";
}

// Addresses moved along a chain (one converter into the address another
// leaves) are moved in the order that works; two converters trading
// addresses cannot be, and are refused; --only limits a plan.
TEST_F(SiteLab, ChainsOfMovesAreOrderedCyclesRefusedAndOnlyLimitsAPlan) {
    Start(SiteIni());
    // The row for 10 stands first although its new address is free only after 11 has moved, so
    // working through the file from top to bottom would fail.
    const std::string chain =
        lab_.WriteFile("chain.csv", "mac,new_ip\n" + Mac(10) + ",10.77.1.11\n" + Mac(11) + ",10.77.1.60\n");
    // --ip keeps the search to the two converters concerned. Neither has a password, so no
    // password file is given.
    const CliRun moved = Cli({"apply", chain, "--ip", "10.77.1.10-11", "--timeout", "2", "--format", "json"});
    ASSERT_EQ(moved.exitCode, 0) << moved.err;
    for (const Json& row : Parse(moved.out)) EXPECT_EQ(row["state"], "verified") << row.dump();
    // The converter at .11 restarted before the one that takes its address wrote it.
    std::ifstream log(commandLog_);
    int leftAt = -1, tookAt = -1, line = 0;
    for (std::string entry; std::getline(log, entry); ++line) {
        // Converter 11 is second generation, so its restart is logged as a hex command that begins
        // with 02. Only the first one counts, as the moment it leaves the address.
        if (entry.rfind("10.77.1.11 02 ", 0) == 0 && leftAt < 0) leftAt = line;
        // Converter 10 is first generation and takes the address with a text command, logged under
        // the address it still has.
        if (entry.rfind("10.77.1.10 $SLI10.77.1.11", 0) == 0) tookAt = line;
    }
    // Both start at -1. Without these two checks a restart that was never logged would count as
    // earlier than the write and pass the comparison.
    ASSERT_GE(leftAt, 0);
    ASSERT_GE(tookAt, 0);
    EXPECT_LT(leftAt, tookAt);

    // 12 wants the address of 13 and 13 that of 12, so neither can go first. The password file is
    // needed because 12 is protected.
    const std::string cycle =
        lab_.WriteFile("cycle.csv", "mac,new_ip\n" + Mac(12) + ",10.77.1.13\n" + Mac(13) + ",10.77.1.12\n");
    const CliRun refused =
        Cli({"apply", cycle, "--ip", "10.77.1.12-13", "--timeout", "2", "--password-file", passwords_});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_THAT(refused.err, HasSubstr("form a cycle"));

    const std::string two =
        lab_.WriteFile("two.csv", "mac,new_name\n" + Mac(14) + ",Only\n" + Mac(16) + ",Not this one\n");
    // Both converters are within --ip, so it is --only that keeps 16 from being written.
    const CliRun only = Cli({"apply", two, "--only", Mac(14), "--ip", "10.77.1.14,10.77.1.16", "--timeout", "2"});
    EXPECT_EQ(only.exitCode, 0) << only.err;
    EXPECT_TRUE(Changes()["10.77.1.16"].empty());
    EXPECT_FALSE(Changes()["10.77.1.14"].empty());
    // The refused cycle must not have moved one of its two converters before it was noticed.
    for (const char* address : {"10.77.1.12", "10.77.1.13"}) EXPECT_TRUE(Changes()[address].empty()) << address;
}

}  // namespace
}  // namespace corvane
