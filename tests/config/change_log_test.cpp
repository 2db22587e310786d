// The change log: what a write changes, the line it is logged as, the files
// (owner-only, rotated), appends from many threads and logs at once, and a
// log that cannot be written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "config/change_log.h"
#include "platform/system/user_identity.h"
#include "support/process_env.h"

namespace corvane::config {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Json = nlohmann::ordered_json;

// What a converter reports, as its model reads it.
ConfigMemo Reported(int generation) {
    ConfigMemo m;
    // The explicit length 14 keeps the three zero bytes after the 11 letters, since building the
    // string from the bare literal would stop at the first zero. Only generation 1 reports the
    // name without padding.
    m.SetDeviceName(generation == 1 ? "Boiler room" : std::string("Boiler room\0\0\0", 14));
    m.SetIpMode(kIpModeStatic);
    m.SetIpAddress("10.77.1.10");
    m.SetNetmask("255.255.255.0");
    m.SetGateway("10.77.1.254");
    m.SetCommandPort(5005);
    m.SetListenPort(4001);
    m.SetIpFilter(false);
    m.SetFilterStartIp("0.0.0.0");
    m.SetFilterEndIp("0.0.0.0");
    m.SetBaudRate(19200);
    m.SetPackTimeout(10);
    // Protection starts switched on, so the case that switches it off below is a real change.
    m.SetPasswordEnabled(true);
    return m;
}

// What a write without changes asks for: the converter's own values.
ConfigMemo Unchanged(int generation) {
    ConfigMemo m = Reported(generation);
    // Replaces the padded name of a second-generation converter with the bare one. Comparisons
    // against Reported(2) that leave the name alone therefore also check that padding is not
    // logged as a rename.
    m.SetDeviceName("Boiler room");
    return m;
}

// Runs each edit in the table against both generations and compares the whole list, so an extra,
// missing or misplaced entry fails as surely as a wrong value. The list holds the old value from
// the first argument of ChangedSettings and the new one from the second.
TEST(ChangedSettings, EachSettingUnderItsRecordKeyWithItsValuesBeforeAndAfter) {
    using Filter = Json;
    // The three filter settings are logged as one object under ip_filter. This is its value before
    // the edit, matching what Reported sets.
    const Filter off = {{"enabled", false}, {"start", "0.0.0.0"}, {"end", "0.0.0.0"}};
    // Filled by position, so the second generation's expectation comes before the first's. An
    // empty list means that the edit must not be logged for that generation.
    struct Case {
        const char* what;
        std::function<void(ConfigMemo&)> change;
        std::vector<SettingChange> second;  // on a second-generation converter
        std::vector<SettingChange> first;   // on a first-generation one
    };
    const std::vector<Case> cases = {
        {"name",
         [](ConfigMemo& m) { m.SetDeviceName("Pump 3"); },
         {{"name", "Boiler room", "Pump 3"}},
         {{"name", "Boiler room", "Pump 3"}}},
        {"dhcp",
         [](ConfigMemo& m) { m.SetIpMode(kIpModeDhcp); },
         {{"ip_mode", "static", "dhcp"}},
         {{"ip_mode", "static", "dhcp"}}},
        {"addresses",
         [](ConfigMemo& m) {
             m.SetIpAddress("10.77.1.50");
             m.SetNetmask("255.255.0.0");
             m.SetGateway("10.77.0.1");
         },
         {{"ip", "10.77.1.10", "10.77.1.50"},
          {"netmask", "255.255.255.0", "255.255.0.0"},
          {"gateway", "10.77.1.254", "10.77.0.1"}},
         {{"ip", "10.77.1.10", "10.77.1.50"},
          {"netmask", "255.255.255.0", "255.255.0.0"},
          {"gateway", "10.77.1.254", "10.77.0.1"}}},
        {"ports",
         [](ConfigMemo& m) {
             // The listen port is logged under the key operation_port, and both ports are expected
             // as JSON numbers, not as text.
             m.SetCommandPort(6001);
             m.SetListenPort(4002);
         },
         {{"command_port", 5005, 6001}, {"operation_port", 4001, 4002}},
         {{"command_port", 5005, 6001}, {"operation_port", 4001, 4002}}},
        {"filter",
         [](ConfigMemo& m) {
             // Three setters are called but one entry is expected, carrying the whole filter
             // before and after. A reader of the log needs no other line to know the full range.
             m.SetIpFilter(true);
             m.SetFilterStartIp("10.77.1.1");
             m.SetFilterEndIp("10.77.1.99");
         },
         {{"ip_filter", off, {{"enabled", true}, {"start", "10.77.1.1"}, {"end", "10.77.1.99"}}}},
         {{"ip_filter", off, {{"enabled", true}, {"start", "10.77.1.1"}, {"end", "10.77.1.99"}}}}},
        // The serial settings are the second generation's alone.
        {"serial",
         [](ConfigMemo& m) {
             // The two records differ here for generation 1 as well, yet nothing is expected, so
             // the generation argument has to decide which settings are compared.
             m.SetBaudRate(115200);
             m.SetPackTimeout(20);
         },
         {{"baud_rate", 19200, 115200}, {"packet_timeout", 10, 20}},
         {}},
        // A new password, as the session asks for one: never its text.
        {"new password",
         [](ConfigMemo& m) { m.SetPassword("n3w-s3cret"); },
         {{"password", nullptr, "changed"}},
         {{"password", nullptr, "changed"}}},
        // Protection switched off, which only the second generation can do.
        {"no password", [](ConfigMemo& m) { m.SetPasswordEnabled(false); }, {{"password", nullptr, "removed"}}, {}},
        // Leading zeros and the zeros that pad a text change nothing.
        {"same values written otherwise",
         [](ConfigMemo& m) {
             // Each part counts as a decimal number: 010 is 10, 077 is 77 and 001 is 1, which
             // gives the reported 10.77.1.10. The name below carries one padding zero, against
             // three in the second generation's report and none in the first's.
             m.SetIpAddress("010.077.001.010");
             m.SetDeviceName(std::string("Boiler room\0", 12));
         },
         {},
         {}},
        {"nothing", [](ConfigMemo&) {}, {}, {}},
    };
    for (const Case& c : cases) {
        for (const int generation : {2, 1}) {
            // Built anew for each generation, so an edit made for one cannot carry over into the
            // other.
            ConfigMemo after = Unchanged(generation);
            c.change(after);
            const auto& expected = generation == 1 ? c.first : c.second;
            EXPECT_EQ(ChangedSettings(Reported(generation), after, generation), expected)
                << c.what << ", generation " << generation;
        }
    }
}

// The edits are made in an order unlike the expected one, with the password first, so the result
// cannot simply follow the order of the setter calls.
TEST(ChangedSettings, SeveralSettingsComeInTheRecordsOrderWithThePasswordLast) {
    ConfigMemo after = Unchanged(2);
    after.SetPassword("x");
    after.SetPackTimeout(30);
    after.SetDeviceName("Renamed");
    after.SetGateway("10.77.1.1");
    std::vector<std::string> keys;
    for (const SettingChange& c : ChangedSettings(Reported(2), after, 2)) keys.push_back(c.setting);
    EXPECT_THAT(keys, ElementsAre("name", "gateway", "packet_timeout", "password"));
}

// A fixed time in place of the real clock, so that the expected line can be spelled out to the
// last character, starting with 2026-12-01T10:00:00Z.
constexpr platform::LocalTime kNoon{2026, 12, 1, 10, 0, 0, 0};

TEST(ChangeLogLine, HoldsEveryKeyInItsOrderAndThePasswordNeverAppears) {
    // Two passwords of different lengths: their lines are the same.
    std::vector<std::string> lines;
    // Eleven characters against two. Equal lines then show that not even the length of a password
    // can be read from the log, which a row of asterisks would give away.
    for (const char* password : {"S3cr3t-pass", "pw"}) {
        ConfigMemo after = Unchanged(2);
        after.SetPassword(password);
        after.SetDeviceName("Pump 3");
        ChangeEntry entry{
            kToolCommandLine, "set", "00:1A:2B:02:00:11", "10.77.1.11", 2, ChangedSettings(Reported(2), after, 2), true,
            "verified",       ""};
        lines.push_back(ChangeLog::Line(entry, kNoon, "ana", "ws-12"));
        EXPECT_EQ(lines.back().find(password), std::string::npos) << lines.back();
    }
    EXPECT_EQ(lines[0], lines[1]);
    // The name comes before the password although it was set after it. The entry's last field, the
    // error text, is empty, and the line then has no "error" key at all.
    EXPECT_EQ(lines[0],
              R"({"time":"2026-12-01T10:00:00Z","user":"ana","host":"ws-12","tool":"command line","verb":"set",)"
              R"("mac":"00:1A:2B:02:00:11","ip":"10.77.1.11","generation":2,"changes":[{"setting":"name",)"
              R"("old":"Boiler room","new":"Pump 3"},{"setting":"password","old":null,"new":"changed"}],)"
              R"("restart":true,"result":"verified"})");

    // A failure says why; a converter's control characters stay inside the line.
    ChangeEntry failed{
        kToolWindow, "configuration", "00:1A:2B:01:00:10", "10.77.1.10", 3, {{"name", "Boiler", "A\nB\x1B"}},
        false,       "failed",        "Time out"};
    // Time, user and host are passed in and not looked up, so the line depends on the arguments
    // alone. The entry gives generation 3 to check that it is logged as 2.
    const std::string line = ChangeLog::Line(failed, kNoon, "ana", "ws-12");
    // Readers take one entry per line, so a raw line feed inside a value would cut the entry in
    // two. JSON escapes it, and parsing below gives the original characters back.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const Json parsed = Json::parse(line);
    EXPECT_EQ(parsed["generation"], 2) << "every generation but the first is the second";
    EXPECT_EQ(parsed["changes"][0]["new"], "A\nB\x1B");
    EXPECT_EQ(parsed["error"], "Time out");
    EXPECT_EQ(parsed["restart"], false);
}

class ChangeLogFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders. Removing the folder first clears what an interrupted run with the same
        // id may have left.
        root_ = fs::temp_directory_path() / ("corvane-changes-" + std::to_string(corvane::testing::ProcessId()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    ChangeLog::FolderSource Folder() const {
        // The path is copied into the lambda, so the log can ask for its folder at any time
        // without reaching back into the fixture.
        return [root = root_.string()] { return root; };
    }
    static ChangeLog::TimeSource Clock() {
        return [] { return kNoon; };
    }

    static std::vector<std::string> Lines(const std::string& path) {
        // Binary mode keeps a stray carriage return visible on Windows. A missing file gives an
        // empty list, and a last line without its line feed is still returned, so a half-written
        // entry is seen and not skipped.
        std::ifstream file(path, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }

    // An entry that `n` tells apart from the others; `padding` makes its
    // line longer than the buffers of the C library's streams.
    static ChangeEntry Entry(int n, std::size_t padding = 0) {
        return {kToolCommandLine,
                "apply",
                "00:1A:2B:02:00:11",
                "10.77.1.11",
                2,
                {{"name", "Unit", "Unit " + std::to_string(n) + std::string(padding, ' ')}},
                true,
                "verified",
                ""};
    }
    static int NumberOf(const std::string& line) {
        // The name is "Unit ", five characters, then the number and the padding. From "Unit 3007"
        // with trailing spaces, substr(5) leaves "3007" and the spaces, and stoi stops at the
        // first space. A line that is not whole JSON throws in parse.
        const std::string name = Json::parse(line)["changes"][0]["new"];
        return std::stoi(name.substr(5));
    }

    fs::path root_;
};

TEST_F(ChangeLogFiles, TheFolderAndTheFileAreMadeForTheUserAlone) {
    ChangeLog log(Folder(), Clock());
    EXPECT_EQ(log.Path(), (root_ / "Corvane" / "changes.jsonl").string());
    EXPECT_EQ(log.PreviousPath(), (root_ / "Corvane" / "changes.1.jsonl").string());
    ASSERT_TRUE(log.Append(Entry(1)));
    ASSERT_TRUE(log.Append(Entry(2)));
    const auto lines = Lines(log.Path());
    ASSERT_EQ(lines.size(), 2u);
    const Json first = Json::parse(lines[0]);
    // Entry sets neither user nor host, so Append has to add them from the platform.
    EXPECT_EQ(first["user"], platform::CurrentUserName());
    EXPECT_EQ(first["host"], platform::LocalHostName());
    EXPECT_EQ(NumberOf(lines[1]), 2);
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(log.Path().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions. The folder below needs the
    // execute bit too, without which its owner could not enter it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((root_ / "Corvane").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
#endif
}

TEST_F(ChangeLogFiles, TheLineThatWouldPassTheBoundMovesTheFileToThePreviousOne) {
    // The real user and host are used because Append writes those, and the added 1 is the line
    // feed. The numbers in this test all have two digits, so all its lines are equally long.
    const std::size_t lineBytes =
        ChangeLog::Line(Entry(10), kNoon, platform::CurrentUserName(), platform::LocalHostName()).size() + 1;
    // Three lines fit; the fourth starts a new file.
    ChangeLog log(Folder(), Clock(), lineBytes * 3 + lineBytes / 2);
    // The bound is three and a half lines. With lines of 200 bytes it would be 700: three lines
    // make 600 and fit, while a fourth would make 800 and has to move the file first.
    for (int n = 10; n < 13; ++n) ASSERT_TRUE(log.Append(Entry(n)));
    EXPECT_FALSE(fs::exists(log.PreviousPath()));
    ASSERT_TRUE(log.Append(Entry(13)));
    std::vector<int> previous, current;
    for (const std::string& line : Lines(log.PreviousPath())) previous.push_back(NumberOf(line));
    for (const std::string& line : Lines(log.Path())) current.push_back(NumberOf(line));
    EXPECT_THAT(previous, ElementsAre(10, 11, 12));
    EXPECT_THAT(current, ElementsAre(13));
    // Only one previous file is kept.
    for (int n = 14; n < 17; ++n) ASSERT_TRUE(log.Append(Entry(n)));
    previous.clear();
    current.clear();
    for (const std::string& line : Lines(log.PreviousPath())) previous.push_back(NumberOf(line));
    for (const std::string& line : Lines(log.Path())) current.push_back(NumberOf(line));
    EXPECT_THAT(previous, ElementsAre(13, 14, 15));
    EXPECT_THAT(current, ElementsAre(16));
    // Two log files, and the lock file where the platform leaves one. Any further entry would be
    // an older log or a leftover of the move.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "Corvane"), fs::directory_iterator()),
              std::ptrdiff_t{2} + (fs::exists(root_ / "Corvane" / "CorvaneChangeLog.lock") ? 1 : 0));
}

// Jobs of one run share a log; other runs (another log object on the same
// files) append at the same time. Every line stays whole, also across
// rotations, and none is lost while no rotation drops a file.
TEST_F(ChangeLogFiles, LinesAppendedAtOnceByThreadsAndByTwoLogsStayWhole) {
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    for (const bool rotating : {false, true}) {
        fs::remove_all(root_ / "Corvane");
        // Each line is a little over 20000 bytes, so 256 KiB holds about a dozen and the 320 lines
        // force many moves. The other bound is meant to be out of reach, so that the lines can be
        // counted.
        const std::uintmax_t bound = rotating ? 256 * 1024 : 16 * kMaxChangeLogBytes;
        ChangeLog one(Folder(), Clock(), bound);
        ChangeLog other(Folder(), Clock(), bound);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value because the loop goes on changing it. The
            // rest is captured by reference and outlives the threads, which are joined before the
            // round ends.
            threads.emplace_back([&, t] {
                // Odd threads use one object and even threads the other, four each. A lock held
                // inside a single object would therefore not be enough to keep the lines whole.
                ChangeLog& log = t % 2 ? other : one;
                // Since i stays below 40, the number is unique: thread 3 at i = 7 writes 3007.
                for (int i = 0; i < kEach; ++i) EXPECT_TRUE(log.Append(Entry(t * 1000 + i, 20000)));
            });
        }
        for (std::thread& thread : threads) thread.join();
        std::vector<std::string> lines = Lines(one.PreviousPath());
        for (const std::string& line : Lines(one.Path())) lines.push_back(line);
        std::set<int> numbers;
        for (const std::string& line : lines) {
            // Torn or mixed lines fail to parse here. The set drops repeated numbers, so a line
            // written twice shows up below as a smaller set.
            ASSERT_NO_THROW(numbers.insert(NumberOf(line))) << line;
        }
        EXPECT_EQ(numbers.size(), lines.size()) << "no line twice";
        if (rotating) {
            // A second move discards the oldest lines, so with the small bound only the move
            // itself and the wholeness of the remaining lines can be checked.
            EXPECT_TRUE(fs::exists(one.PreviousPath()));
        } else {
            EXPECT_EQ(lines.size(), std::size_t{kThreads * kEach});
        }
    }
}

TEST_F(ChangeLogFiles, ALogThatCannotBeWrittenSaysSoOnceAndThrowsNothing) {
    // The data folder is a file: nothing can be made inside it.
    const fs::path file = root_ / "data";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before a log meets it.
    std::ofstream(file) << "not a folder";
    const std::vector<ChangeLog::FolderSource> folders = {
        [path = file.string()] { return path; },
        [] { return std::string(); },  // no data folder at all
        []() -> std::string { throw std::runtime_error("no environment"); },
    };
    for (const auto& folder : folders) {
        // A new log for each folder, because the single warning is counted per log object.
        ChangeLog log(folder, Clock());
        std::vector<std::string> warnings;
        log.SetWarning([&warnings](const std::string& why) { warnings.push_back(why); });
        // Starts as true, so the first check for false passes only if Append really returned it.
        bool appended = true;
        EXPECT_NO_THROW(appended = log.Append(Entry(1)));
        EXPECT_FALSE(appended);
        EXPECT_NO_THROW(appended = log.Append(Entry(2)));
        EXPECT_FALSE(appended);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_FALSE(warnings[0].empty());
    }
    // The file "data" is still the only entry, so the failed appends created nothing beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace corvane::config
