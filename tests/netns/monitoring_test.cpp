// Watching a site with corvane-cli against simulated converters: check's
// states and exit codes (and its textfile), and the exporter's own rules
// (converters remembered without a backup, protected ones only seen without
// a password file, targets refused, a clean end on SIGINT). The exporter
// scraped by a real Prometheus is exporter_prometheus_test.sh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/cli_runner.h"
#include "support/netns_lab.h"

namespace corvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;
using lab::CliRun;

// The tests check these values literally. The password of .12 must stay the one SetUp writes to
// the password file, and the order of the addresses is the order in which the JSON rows are
// indexed below, so .12 is row 2.
constexpr const char* kThree = R"(
[converter]
ip = 10.77.1.10/24
mac = 00:1A:2B:01:00:10
generation = 1
name = Boiler room

[converter]
ip = 10.77.1.11/24
mac = 00:1A:2B:02:00:11
generation = 2
name = Pump station

[converter]
ip = 10.77.1.12/24
mac = 00:1A:2B:02:00:12
generation = 2
name = Locked
password = yes
password_text = secret
)";

// Kept apart from the other three so that a test can leave it out: of the backup, which makes it
// new to check, or of a restarted simulator, which makes it go down.
constexpr const char* kFourth = R"(
[converter]
ip = 10.77.1.13/24
mac = 00:1A:2B:01:00:13
generation = 1
name = Tank farm
)";

// The simulator runs in the namespace dev, while the CLI and curl both run in pc. Curl therefore
// reaches the exporter on pc's own loopback address, and the searches cross the link to dev.
class Monitoring : public ::testing::Test {
protected:
    void SetUp() override {
        lab_.AddNamespace("pc");
        lab_.AddNamespace("dev");
        lab_.Link("pc", "eth0", "10.77.1.1/24", "dev", "eth0", "10.77.1.254/24");
        // All four converters run at the start of each test. The lab owns the process; sim_ just
        // points at it and is set anew by RestartSimulator.
        sim_ = &lab_.StartSimulator("dev", std::string(kThree) + kFourth);
        // One line holds a MAC address and its password. Only the protected converter needs one.
        passwords_ = lab_.WriteFile("passwords", "00:1A:2B:02:00:12 secret\n");
        ::chmod(passwords_.c_str(), 0600);
    }

    // The simulator started again with `ini` (its addresses stay on the interface).
    void RestartSimulator(const std::string& ini) {
        // The old process is stopped first, so the port waited for below can only be opened by the
        // new one.
        lab_.Stop(*sim_);
        sim_ = &lab_.Spawn("dev", {CORVANE_SIM_EXECUTABLE, "--config", lab_.WriteFile("again.ini", ini)});
        // Without this wait, a search could run before the new simulator listens and count its
        // converters as down.
        lab_.WaitForUdpPort("dev", 5000, sim_);
    }

    CliRun Cli(const std::vector<std::string>& args) { return cli_.Run(args); }

    // Backs up the converters found and returns the file's path, which exists, empty, before the
    // backup runs. Arguments in `more` go last, such as an --ip range that keeps .13 out. The exit
    // code is checked with EXPECT, as gtest's ASSERT cannot be used in a function that returns a
    // value, so a failed backup still returns the path.
    std::string Backup(const std::vector<std::string>& more = {}) {
        const std::string site = lab_.WriteFile("site.json", "");
        std::vector<std::string> args = {"backup", "-o", site, "--password-file", passwords_, "--timeout", "2"};
        args.insert(args.end(), more.begin(), more.end());
        const CliRun run = Cli(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return site;
    }

    // An HTTP GET inside the PC namespace: the status, then the body.
    std::pair<std::string, std::string> Get(const std::string& path) {
        const CliRun run = curl_.Run({"-sS", "-w", "\n%{http_code}", "http://127.0.0.1:9731" + path});
        // Curl writes the status after a newline of its own, so the last newline parts the two: a
        // body "a\n" comes out as "a\n\n200" and gives "200" and "a\n". When nothing listens yet,
        // curl reports the status as 000, which StartExporter takes as not ready.
        const std::size_t end = run.out.rfind('\n');
        if (end == std::string::npos) return {"", run.err};
        return {run.out.substr(end + 1), run.out.substr(0, end)};
    }

    // Scrapes /metrics until a line holds `text` (the exporter refreshes every second).
    std::string MetricsWith(const std::string& text) {
        std::string body;
        // Up to 100 tries with 200 ms between them, about 20 s plus the time of the requests. On
        // giving up the test is marked failed but goes on with the last body.
        for (int i = 0; i < 100; ++i) {
            body = Get("/metrics").second;
            if (body.find(text) != std::string::npos) return body;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ADD_FAILURE() << "no \"" << text << "\" in /metrics:\n" << body;
        return body;
    }

    lab::Process& StartExporter(const std::vector<std::string>& more) {
        std::vector<std::string> args = {"exporter", "--listen", "9731", "--interval", "1", "--timeout", "1"};
        args.insert(args.end(), more.begin(), more.end());
        lab::Process& exporter = cli_.Start(args);
        // Asks for the start page until it answers, for about 10 s at the longest. Running out of
        // tries records no failure here; it shows in the caller's first scrape. The caller has to
        // signal the process and wait for it to see its exit code.
        for (int i = 0; i < 100 && Get("/").first != "200"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return exporter;
    }

    // Declared before the two runners, which are built on it, and so destroyed after them.
    lab::NetnsLab lab_{"mon"};
    lab::Process* sim_ = nullptr;
    std::string passwords_;
    lab::CliRunner cli_{lab_, "pc", CORVANE_CLI_EXECUTABLE};
    lab::CliRunner curl_{lab_, "pc", "/usr/bin/curl"};
};

TEST_F(Monitoring, CheckSaysEachConverterAndItsExitCodeWhatHappened) {
    // The range leaves three converters in the backup. The check below searches without a range,
    // finds four, and exits with 1 because of the one that is new.
    const std::string site = Backup({"--ip", "10.77.1.10-12"});  // .13 answers, and is new to it
    const std::string textfile = lab_.WriteFile("corvane.prom", "");
    CliRun run = Cli(
        {"check", site, "--password-file", passwords_, "--timeout", "2", "--format", "json", "--textfile", textfile});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const Json rows = Json::parse(run.out);
    // Must stop the test on a wrong count: indexing a const JSON array past its end is undefined.
    ASSERT_EQ(rows.size(), 4u) << run.out;
    EXPECT_EQ(rows[3]["mac"], "00:1A:2B:01:00:13");
    EXPECT_EQ(rows[3]["state"], "new");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i]["state"], "up") << rows[i].dump();
    // The summary goes to stderr, which leaves stdout as pure JSON for the parse above.
    EXPECT_THAT(run.err, HasSubstr("3 up, 0 down, 1 new; 0 drifted, 0 address changed, 0 unread"));
    struct stat info {};
    ASSERT_EQ(::stat(textfile.c_str(), &info), 0);
    // The mask drops the file type bits. Mode 0644 lets a collector running as another user read
    // the file.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_THAT(lab::CliRunner::Read(textfile), HasSubstr("corvane_converters{state=\"new\"} 1\n"));

    // Only the backed-up ones asked: as backed up.
    run = Cli({"check", site, "--password-file", passwords_, "--ip", "10.77.1.10-12", "--timeout", "2"});
    // With .13 outside the range nothing differs from the backup, hence 0 instead of 1.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("as backed up"));

    // Without the password, the protected converter answers and is not read.
    run = Cli({"check", site, "--ip", "10.77.1.10-12", "--timeout", "2", "--format", "json"});
    // Being up and being read are separate: the state stays "up", the error code tells that the
    // settings were not read, and that alone is enough for exit code 1.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const Json unread = Json::parse(run.out);
    EXPECT_EQ(unread[2]["state"], "up");
    EXPECT_FALSE(unread[2]["error_code"].get<std::string>().empty()) << unread[2].dump();

    // Nobody answers: 3, and the textfile says every converter is down.
    lab_.Stop(*sim_);
    run = Cli({"check", site, "--timeout", "1", "--textfile", textfile});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    const std::string metrics = lab::CliRunner::Read(textfile);
    // Three and not four, since .13 is not in the backup and nothing answers to reveal it. The
    // name and generation expected next can only come from the backup, too.
    EXPECT_THAT(metrics, HasSubstr("corvane_converters{state=\"down\"} 3\n"));
    EXPECT_THAT(metrics, HasSubstr("corvane_converter_up{mac=\"00:1A:2B:02:00:12\",ip=\"10.77.1.12\",name=\"Locked\","
                                   "generation=\"2\"} 0\n"));
}

TEST_F(Monitoring, CheckRefusesWhatItCannotUseBeforeSearching) {
    const std::string site = Backup();
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"check", lab_.WriteFile("broken.json", "{\"corvane_site\": 2}")}, "not a Corvane backup"},
        {{"check", site, "--textfile", "/nonexistent/folder/corvane.prom"}, "cannot be written"},
        {{"check", site, "--textfile", "-"}, "give a file"},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli(c.args);
        // Exit code 2 stands for an argument that cannot be used, apart from 1 for a difference
        // and 3 for no answer. The last argument names the case in a failure.
        EXPECT_EQ(run.exitCode, 2) << c.args.back() << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.says)) << c.args.back();
    }
}

TEST_F(Monitoring, WithoutABackupTheExporterRemembersWhatItFoundAndReadsNothing) {
    lab::Process& exporter = StartExporter({});  // no --site, no --password-file
    // Waits for a refresh that has found all four. With no backup to compare with, they count as
    // up and not as new.
    MetricsWith("corvane_converters{state=\"up\"} 4\n");
    const std::string text = Get("/metrics").second;
    EXPECT_THAT(text, Not(HasSubstr("corvane_converter_setting_drift")));
    EXPECT_THAT(text, HasSubstr("corvane_converter_up{mac=\"00:1A:2B:02:00:12\",ip=\"10.77.1.12\",name=\"Locked\","
                                "generation=\"2\"} 1\n"));

    // The address .13 stays on the interface, but no converter answers there any more.
    RestartSimulator(kThree);  // without the fourth
    const std::string down = MetricsWith("corvane_converters{state=\"down\"} 1\n");
    // The name, address and generation are those remembered from the earlier refreshes, as the
    // converter no longer tells them.
    EXPECT_THAT(down, HasSubstr("corvane_converter_up{mac=\"00:1A:2B:01:00:13\",ip=\"10.77.1.13\",name=\"Tank farm\","
                                "generation=\"1\"} 0\n"));
    // Matched up to the value, which is a time and differs from run to run.
    EXPECT_THAT(down, HasSubstr("corvane_converter_last_seen_timestamp_seconds{mac=\"00:1A:2B:01:00:13\"} "));

    ::kill(exporter.pid, SIGINT);
    const CliRun ended = cli_.Wait(exporter);
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    // Without a password file the protected converter is not even tried, so it adds nothing to the
    // unread count.
    EXPECT_THAT(ended.err, HasSubstr("refresh: 3 up, 1 down, 0 new; 0 address changed, 0 unread, 0 errors"));
    EXPECT_THAT(ended.err, HasSubstr("SIGINT, stopping"));
}

TEST_F(Monitoring, AProtectedConverterWithoutItsPasswordIsOnlySeenAndBadTargetsAreRefused) {
    const std::string site = Backup();
    // Drift on the protected converter and on an open one; the exporter has no password file.
    ASSERT_EQ(Cli({"set", "10.77.1.12", "--name", "Moved", "--password-file", passwords_}).exitCode, 0);
    // Both names are changed after the backup, so both converters differ from it, yet the exporter
    // can read just this one.
    ASSERT_EQ(Cli({"set", "10.77.1.11", "--name", "Renamed"}).exitCode, 0);
    lab::Process& exporter = StartExporter({"--site", site});
    // Waiting for the open converter's drift shows that settings have been read and compared,
    // which gives the missing drift of .12 below its meaning.
    const std::string text =
        MetricsWith("corvane_converter_setting_drift{mac=\"00:1A:2B:02:00:11\",setting=\"name\"} 1");
    EXPECT_THAT(text, Not(HasSubstr("corvane_converter_setting_drift{mac=\"00:1A:2B:02:00:12\"")));
    // The label is the new name, not the "Locked" of the backup: the search tells the name without
    // a password.
    EXPECT_THAT(text, HasSubstr("corvane_converter_up{mac=\"00:1A:2B:02:00:12\",ip=\"10.77.1.12\",name=\"Moved\","
                                "generation=\"2\"} 1\n"));
    EXPECT_THAT(text, HasSubstr("corvane_scan_errors_total 0\n"));

    const auto probe = Get("/probe?target=00:1A:2B:02:00:11");
    EXPECT_EQ(probe.first, "200") << probe.second;
    EXPECT_THAT(probe.second,
                HasSubstr("corvane_converter_setting_drift{mac=\"00:1A:2B:02:00:11\",setting=\"name\"} 1"));
    // A probe answers for its one target, without the totals of the site.
    EXPECT_THAT(probe.second, Not(HasSubstr("corvane_converters{")));
    const struct {
        const char* query;
        // Each query must fail with 400: the network address of the /24, a multicast address, the
        // unspecified address, a last number above 255, a MAC address of five groups instead of
        // six, and no target at all.
        const char* says;
    } refused[] = {
        {"?target=10.77.1.0", "network"},
        {"?target=224.0.0.1", ""},
        {"?target=0.0.0.0", ""},
        {"?target=10.77.1.256", "not an IPv4 address or a MAC address"},
        {"?target=00:1A:2B:02:00", "not an IPv4 address or a MAC address"},
        {"?other=10.77.1.10", "give the converter"},
    };
    for (const auto& r : refused) {
        const auto reply = Get(std::string("/probe") + r.query);
        EXPECT_EQ(reply.first, "400") << r.query << reply.second;
        EXPECT_THAT(reply.second, HasSubstr(r.says)) << r.query;
    }
    ::kill(exporter.pid, SIGTERM);
    // SIGTERM ends the exporter as cleanly as SIGINT does in the test before.
    EXPECT_EQ(cli_.Wait(exporter).exitCode, 0);
}

TEST_F(Monitoring, TheExporterRefusesAnAddressItCannotServeOn) {
    // A malformed address or port gives 2. The last address is well formed but belongs to no
    // interface in pc, so the failure comes on listening and gives 1.
    const struct {
        const char* listen;
        int exitCode;
        const char* says;
    } cases[] = {
        {"127.0.0.1:0", 2, "the port must be a number from 1 to 65535"},
        {"localhost:9731", 2, "the address must be an IPv4 address"},
        {"127.0.0.1:70000", 2, "the port must be"},
        {"10.77.9.9:9731", 1, "cannot listen on 10.77.9.9:9731"},
    };
    for (const auto& c : cases) {
        // Cli waits for the program to end, so this suits refused addresses only; an accepted one
        // would leave the exporter serving.
        const CliRun run = Cli({"exporter", "--listen", c.listen});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.listen << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.says)) << c.listen;
    }
}

}  // namespace
}  // namespace corvane
