// The change log read back: --since, the files in order, the filters, the
// lines that are no change, and the rows of the flat formats.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ops/change_history.h"
#include "support/process_env.h"

namespace corvane::ops {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Writes small change logs to a temporary folder and checks what is read back from them.
// ParseSince turns text into the lower time bound that a ChangeFilter carries; ReadChangeHistory
// applies the filter to the files in the order given; RunLog prints the result and reports skipped
// lines on its error stream. The last test needs no files: it flattens one parsed entry into a CSV
// row.
constexpr UtcSeconds kDay = 86400;
constexpr UtcSeconds k2026Dec1 = 1796083200;  // 2026-12-01T00:00:00Z

TEST(ChangeHistory, SinceTakesTimesInUtcAndAgesBeforeNow) {
    // Noon, not midnight, so that an age counted from the start of the day would give a different
    // number than one counted from now.
    const UtcSeconds now = k2026Dec1 + 12 * 3600;
    struct Case {
        const char* text;
        std::optional<UtcSeconds> since;
    };
    // 2024-02-29 lies 366 days before 2025-03-01, then come 365 days to 2026-03-01 and 275 to
    // 2026-12-01. A fraction of a second is dropped, and an age needs both a number and one of the
    // units m, h or d.
    const Case cases[] = {
        {"2026-12-01", k2026Dec1},
        {"2026-12-01T10:00:00Z", k2026Dec1 + 10 * 3600},
        {"2026-12-01T10:00:00", k2026Dec1 + 10 * 3600},
        {"2026-12-01 10:00", k2026Dec1 + 10 * 3600},
        {"2026-12-01T10:00:07.250Z", k2026Dec1 + 10 * 3600 + 7},
        {"2024-02-29", k2026Dec1 - (366 + 365 + 275) * kDay},
        {"1970-01-01", 0},
        {"30m", now - 1800},
        {"12h", now - 12 * 3600},
        {"7d", now - 7 * kDay},
        {"0d", now},
        // None of those.
        {"2026-13-01", std::nullopt},
        {"2025-02-29", std::nullopt},
        {"2026-12-01T24:00", std::nullopt},
        {"2026-12-1", std::nullopt},
        {"2026-12-01T10", std::nullopt},
        {"2026-12-01Z10:00", std::nullopt},
        {"7", std::nullopt},
        {"d", std::nullopt},
        {"7w", std::nullopt},
        {"-7d", std::nullopt},
        {"7 d", std::nullopt},
        {"99999999999d", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseSince(c.text, now), c.since) << c.text;
}

class ChangeHistoryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folder.
        root_ = fs::temp_directory_path() / ("corvane-history-" + std::to_string(corvane::testing::ProcessId()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        previous_ = (root_ / "changes.1.jsonl").string();
        current_ = (root_ / "changes.jsonl").string();
    }
    void TearDown() override { fs::remove_all(root_); }

    // Binary mode keeps "\n" as one byte on Windows too. The temporary stream closes at the end of
    // the statement, so the text is on disk before anything reads it.
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // The result doubles as a label by which a test recognises the entry. Arguments go in
    // unescaped, so they must hold no quotes or backslashes.
    static std::string Line(const char* time, const char* mac, const char* result) {
        return R"({"time":")" + std::string(time) +
               R"(","user":"ana","host":"ws","tool":"command line",)"
               R"("verb":"set","mac":")" +
               mac +
               R"(","ip":"10.77.1.11","generation":2,"changes":[],)"
               R"("restart":true,"result":")" +
               result + "\"}\n";
    }
    std::vector<std::string> Results(const ChangeFilter& filter) {
        std::string error;
        const auto history = ReadChangeHistory({previous_, current_}, filter, error);
        EXPECT_TRUE(history) << error;
        std::vector<std::string> results;
        // The conditional yields a temporary vector, which the loop keeps alive; after a failed
        // read it is empty, so the test reports the error without touching a missing history.
        for (const Record& entry : history ? history->entries : std::vector<Record>{}) {
            results.push_back(TextAt(entry, "result"));
        }
        return results;
    }

    fs::path root_;
    std::string previous_;
    std::string current_;
};

TEST_F(ChangeHistoryFiles, ThePreviousFileComesFirstAndTheFiltersChooseTheEntries) {
    Write(previous_, Line("2026-11-01T08:00:00Z", "00:1A:2B:02:00:11", "a") +
                         Line("2026-11-20T08:00:00Z", "00:1A:2B:01:00:10", "b"));
    // "c" is one second before the bound of 10:00 used below and "d" exactly on it, which shows
    // that the bound itself is included.
    Write(current_, Line("2026-12-01T09:59:59Z", "00:1A:2B:02:00:11", "c") +
                        Line("2026-12-01T10:00:00Z", "00:1a:2b:02:00:11", "d") +
                        Line("no time", "00:1A:2B:02:00:11", "e"));
    struct Case {
        std::string mac;
        std::optional<UtcSeconds> since;
        std::vector<std::string> results;
    };
    // Ten days before 1 December is 21 November at midnight, which leaves out "b" of 20 November
    // 08:00; eleven days before lets it in.
    const Case cases[] = {
        {"", std::nullopt, {"a", "b", "c", "d", "e"}},
        {"00:1A:2B:02:00:11", std::nullopt, {"a", "c", "d", "e"}},  // MACs in any case
        {"", k2026Dec1 + 10 * 3600, {"d"}},                         // a time that cannot be read is never since
        {"00:1A:2B:01:00:10", k2026Dec1 - 10 * kDay, {}},
        {"00:1A:2B:01:00:10", k2026Dec1 - 11 * kDay, {"b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Results({c.mac, c.since}), c.results) << c.mac << " " << c.since.value_or(-1);
    }
}

TEST_F(ChangeHistoryFiles, LinesThatAreNoChangeAreCountedAndAMissingLogIsNoError) {
    std::ostringstream out, err;
    // SetUp makes the folder but neither file, so this run finds no log at all; even the JSON
    // format then prints nothing.
    EXPECT_EQ(RunLog({out, err}, {previous_, current_}, {}, Format::kJson), 0);
    EXPECT_THAT(out.str(), IsEmpty());
    EXPECT_THAT(err.str(), IsEmpty());

    // Counted as skipped are "not json", the array, the object cut off after its comma and the
    // 70000 braces. The blank line is not counted, which makes four.
    Write(current_, "not json\n" + Line("2026-12-01T10:00:00Z", "00:1A:2B:02:00:11", "verified") +
                        "[1,2]\n\n{\"time\": \"2026-12-01T10:00:00Z\",\n" + std::string(70000, '{') + "\n");
    EXPECT_EQ(RunLog({out, err}, {previous_, current_}, {}, Format::kNdjson), 0);
    EXPECT_EQ(err.str(), "4 lines of the change log skipped: not a change\n");
    EXPECT_EQ(out.str(), Line("2026-12-01T10:00:00Z", "00:1A:2B:02:00:11", "verified"));
}

TEST(ChangeHistory, TheFlatRowsSayEachChangeAndKeepTheLogsColumns) {
    const Record entry = Record::parse(R"({"time":"2026-12-01T10:00:00Z","user":"ana","host":"ws",
        "tool":"window","verb":"configuration","mac":"00:1A:2B:01:00:10","ip":"10.77.1.10","generation":1,
        "changes":[{"setting":"name","old":"Boiler","new":"=Pump"},{"setting":"command_port","old":5005,"new":6001},
                   {"setting":"ip_filter","old":{"enabled":false,"start":"0.0.0.0","end":"0.0.0.0"},
                    "new":{"enabled":true,"start":"10.0.0.1","end":"10.0.0.9"}},
                   {"setting":"password","old":null,"new":"changed"}],
        "restart":false,"result":"failed","error":"Time out","extra":"not shown"})");
    std::ostringstream csv;
    // "=Pump" gets no apostrophe here because the field starts with "name:", not with the equals
    // sign. "extra" has no column and is left out, and a password shows no old value.
    WriteRecords(csv, Format::kCsv, {ChangeRow(entry)}, ChangeColumns());
    EXPECT_EQ(csv.str(),
              "time,user,host,tool,verb,mac,ip,generation,changes,restart,result,error\r\n"
              "2026-12-01T10:00:00Z,ana,ws,window,configuration,00:1A:2B:01:00:10,10.77.1.10,1,"
              "\"name: Boiler -> =Pump; command_port: 5005 -> 6001; ip_filter: off (0.0.0.0-0.0.0.0) -> "
              "10.0.0.1-10.0.0.9; password: changed\",false,failed,Time out\r\n");
}

}  // namespace
}  // namespace corvane::ops
