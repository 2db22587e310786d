// One pass over a site as check and the exporter see it: each converter's
// state from the backup and what answered (up, down, new, drift, an address
// changed, unread), the rows check prints and the metrics of the pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops/monitor.h"

namespace corvane::ops {
namespace {

// Four fields are all a converter that answered needs here. Comparison() sets such converters
// beside their current records and the differences from kBackup, StatusesAgainstBackup() turns
// these into one status per converter, and Pass() wraps the statuses for the summary, the metrics
// and the check rows. The firmware matters for a converter the backup does not hold: .40 answers
// with 2.1 and is expected as generation "2".
FoundConverter Found(const std::string& mac, const std::string& ip, const std::string& name, double firmware) {
    FoundConverter found;
    found.item.MacAddress = mac;
    found.item.IpAddress = ip;
    found.item.DeviceName = name;
    found.item.SetFirmwareVersion(firmware);
    return found;
}

// The order counts: statuses are expected in the order of this list, with converters it does not
// hold after them. The generation is a number here and a text in the statuses, 1 becoming "1".
const std::vector<Record> kBackup = {
    {{"mac", "00:1A:2B:01:00:10"}, {"ip", "10.77.1.10"}, {"name", "Boiler room"}, {"generation", 1}},
    {{"mac", "00:1A:2B:02:00:11"}, {"ip", "10.77.1.11"}, {"name", "Pump station"}, {"generation", 2}},
    {{"mac", "00:1A:2B:02:00:12"}, {"ip", "10.77.1.12"}, {"name", "Locked"}, {"generation", 2}},
    {{"mac", "00:1A:2B:01:00:13"}, {"ip", "10.77.1.13"}, {"name", "Tank farm"}, {"generation", 1}},
};

// .10 as backed up, .11 renamed and moved to .21, .12 unreadable, .13 gone,
// .40 new.
SiteComparison Comparison() {
    // The new converter is found first and .10 third, so a result left in the order of the answers
    // would fail the tests that go by position.
    SiteComparison c;
    c.found = {Found("00:1A:2B:02:00:40", "10.77.1.40", "Spare", 2.1),
               Found("00:1A:2B:02:00:11", "10.77.1.21", "Pump \"A\"", 2.1),
               Found("00:1A:2B:01:00:10", "10.77.1.10", "Boiler room", 1.0),
               Found("00:1A:2B:02:00:12", "10.77.1.12", "Locked", 2.1)};
    // One record for each entry of found, in the same order. Only .12 carries an error, which is
    // to reach its status as the error code without making it down: it did answer.
    c.now = {{{"mac", "00:1A:2B:02:00:40"}, {"configurable", false}},
             {{"mac", "00:1A:2B:02:00:11"}},
             {{"mac", "00:1A:2B:01:00:10"}},
             {{"mac", "00:1A:2B:02:00:12"}, {"error_code", "login_refused"}, {"error", "Wrong password"}}};
    // A difference in one setting names it; one about the whole converter leaves the setting
    // empty. Only the two named ones, both of .11, may show up as drift, so .12, .13 and .40 are
    // expected with an empty list.
    c.differences = {
        {{"mac", "00:1A:2B:02:00:11"}, {"setting", "name"}, {"change", "changed"}},
        {{"mac", "00:1A:2B:02:00:11"}, {"setting", "ip"}, {"change", "changed"}},
        {{"mac", "00:1A:2B:02:00:12"}, {"setting", ""}, {"change", "unreadable"}},
        {{"mac", "00:1A:2B:01:00:13"}, {"setting", ""}, {"change", "missing"}},
        {{"mac", "00:1A:2B:02:00:40"}, {"setting", ""}, {"change", "new"}},
    };
    return c;
}

// The values given here come out again in the metrics: 1765982400 as the time last seen of a
// converter that answered, 2.5 as the duration of the scan.
SitePass Pass() {
    SitePass pass;
    pass.withBackup = true;
    pass.converters = StatusesAgainstBackup(kBackup, Comparison(), 1765982400);
    pass.seconds = 2.5;
    return pass;
}

TEST(Monitor, EachConverterGetsItsStateFromTheBackupAndWhatAnswered) {
    const SitePass pass = Pass();
    ASSERT_EQ(pass.converters.size(), 5u);
    // Row by row, the values come from what answered where something did: .11 has its new name and
    // address. The one that is down, .13, keeps those of the backup.
    const struct {
        const char* mac;
        const char* ip;
        const char* name;
        const char* generation;
        ConverterState state;
        bool moved;
        std::vector<std::string> drift;
        const char* errorCode;
        bool seen;
    } expected[] = {
        {"00:1A:2B:01:00:10", "10.77.1.10", "Boiler room", "1", ConverterState::kUp, false, {}, "", true},
        {"00:1A:2B:02:00:11", "10.77.1.21", "Pump \"A\"", "2", ConverterState::kUp, true, {"name", "ip"}, "", true},
        {"00:1A:2B:02:00:12", "10.77.1.12", "Locked", "2", ConverterState::kUp, false, {}, "login_refused", true},
        {"00:1A:2B:01:00:13", "10.77.1.13", "Tank farm", "1", ConverterState::kDown, false, {}, "", false},
        {"00:1A:2B:02:00:40", "10.77.1.40", "Spare", "2", ConverterState::kNew, false, {}, "", true},
    };
    // Compared by position, which is why the size is asserted first: a sixth status would read
    // past the end of expected.
    for (std::size_t i = 0; i < pass.converters.size(); ++i) {
        const ConverterStatus& c = pass.converters[i];
        EXPECT_EQ(c.mac, expected[i].mac);
        EXPECT_EQ(c.ip, expected[i].ip) << c.mac;
        EXPECT_EQ(c.name, expected[i].name) << c.mac;
        EXPECT_EQ(c.generation, expected[i].generation) << c.mac;
        EXPECT_EQ(c.state, expected[i].state) << c.mac;
        EXPECT_EQ(c.addressChanged, expected[i].moved) << c.mac;
        EXPECT_EQ(c.drift, expected[i].drift) << c.mac;
        EXPECT_EQ(c.errorCode, expected[i].errorCode) << c.mac;
        EXPECT_EQ(c.lastSeen.has_value(), expected[i].seen) << c.mac;
    }
    EXPECT_FALSE(pass.AsBackedUp());
    // Converters are counted, not differences: .11 drifted in both name and ip and still makes "1
    // drifted". It is also among the three up, as is the unread .12.
    EXPECT_EQ(PassSummary(pass), "3 up, 1 down, 1 new; 1 drifted, 1 address changed, 1 unread");
}

TEST(Monitor, ASiteAsBackedUpIsAllUp) {
    SiteComparison c;
    for (const Record& b : kBackup) {
        // The backed-up generation doubles as the firmware version, 1 becoming 1.0, so that what
        // answers agrees with its record.
        c.found.push_back(Found(TextAt(b, "mac"), TextAt(b, "ip"), TextAt(b, "name"), b["generation"].get<int>()));
        // No differences are added, so nothing but the match between found and backup decides the
        // state.
        c.now.push_back({{"mac", TextAt(b, "mac")}});
    }
    SitePass pass;
    pass.withBackup = true;
    pass.converters = StatusesAgainstBackup(kBackup, c, 1);
    EXPECT_TRUE(pass.AsBackedUp());
    EXPECT_EQ(pass.Count(ConverterState::kUp), 4u);
}

TEST(Monitor, ThePassIsWrittenAsMetrics) {
    // The 3 is the number of scan errors so far and is expected back as corvane_scan_errors_total
    // 3.
    const std::string text = metrics::Exposition(SiteFamilies(Pass(), {true, 3}));
    const std::string expected[] = {
        R"(corvane_converter_up{mac="00:1A:2B:01:00:10",ip="10.77.1.10",name="Boiler room",generation="1"} 1)",
        R"(corvane_converter_up{mac="00:1A:2B:02:00:11",ip="10.77.1.21",name="Pump \"A\"",generation="2"} 1)",
        R"(corvane_converter_up{mac="00:1A:2B:01:00:13",ip="10.77.1.13",name="Tank farm",generation="1"} 0)",
        R"(corvane_converter_up{mac="00:1A:2B:02:00:40",ip="10.77.1.40",name="Spare",generation="2"} 1)",
        R"(corvane_converter_setting_drift{mac="00:1A:2B:02:00:11",setting="name"} 1)",
        R"(corvane_converter_setting_drift{mac="00:1A:2B:02:00:11",setting="ip"} 1)",
        R"(corvane_converter_address_changed{mac="00:1A:2B:02:00:11"} 1)",
        R"(corvane_converter_address_changed{mac="00:1A:2B:01:00:10"} 0)",
        R"(corvane_converter_last_seen_timestamp_seconds{mac="00:1A:2B:01:00:10"} 1765982400)",
        R"(corvane_converters{state="up"} 3)",
        R"(corvane_converters{state="down"} 1)",
        R"(corvane_converters{state="new"} 1)",
        R"(corvane_scan_duration_seconds 2.5)",
        R"(corvane_scan_errors_total 3)",
        "# TYPE corvane_scan_errors_total counter",
    };
    // The line end belongs to the search: without it "} 3" would also be found in a line whose
    // value is 30.
    for (const std::string& line : expected)
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\n" << text;
    // Absent is not the same as 0 here: .10 answered at its old address and has a sample of 0,
    // while .13 did not answer and must have no sample.
    EXPECT_EQ(text.find("address_changed{mac=\"00:1A:2B:01:00:13\"}"), std::string::npos)
        << "a converter down has none";
    EXPECT_EQ(text.find("last_seen_timestamp_seconds{mac=\"00:1A:2B:01:00:13\"}"), std::string::npos);
}

TEST(Monitor, WithoutABackupThereIsNoDriftFamilyAndAProbeHasNoCounts) {
    SitePass pass = Pass();
    // The statuses still hold the drift of .11, so this flag alone has to keep the family out.
    pass.withBackup = false;
    const std::string text = metrics::Exposition(SiteFamilies(pass, {false, std::nullopt}));
    // The drift name is searched for bare, because a family without samples would still write its
    // HELP and TYPE lines. The brace after corvane_converters limits that search to samples.
    for (const char* absent : {"corvane_converter_setting_drift", "corvane_converters{", "corvane_scan_errors_total"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
    EXPECT_NE(text.find("# TYPE corvane_converter_up gauge\n"), std::string::npos);
}

TEST(Monitor, CheckRowsSayEveryConverterInFixedColumns) {
    const std::vector<Record> rows = CheckRows(Pass());
    ASSERT_EQ(rows.size(), 5u);
    // Row 1 is .11, second in the backup. It shows both addresses, the one that answered as ip and
    // the backed-up one as backup_ip, and has its error fields present though empty.
    EXPECT_EQ(rows[1], Record::parse(R"({"mac": "00:1A:2B:02:00:11", "ip": "10.77.1.21", "name": "Pump \"A\"",
        "generation": "2", "state": "up", "backup_ip": "10.77.1.11", "address_changed": true,
        "drift": ["name", "ip"], "error_code": "", "error": ""})"));
    // Rows of converters that are down, new or unread must have the same keys in the same order as
    // the others, so no column may be dropped for want of a value.
    for (const Record& row : rows) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : row.items()) keys.push_back(key);
        EXPECT_EQ(keys, CheckColumns());
    }
}

}  // namespace
}  // namespace corvane::ops
