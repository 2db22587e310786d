// Backup files as an editor or a damaged disk may leave them: each is taken
// or refused with a message that says where, never with an exception.
#include <gtest/gtest.h>

#include <string>

#include "ops/site.h"

namespace corvane::ops {
namespace {

// A backup of one converter with these fields.
std::string Backup(const std::string& converterFields) {
    return R"({"corvane_site": 1, "taken": "2026-12-15T13:43:27Z", "converters": [{)" + converterFields + "}]}";
}

const std::string kGood =
    R"("mac": "00:1a:2b:01:00:10", "ip": "10.77.1.30", "generation": 1, "name": "Boiler room",)"
    R"( "ip_mode": "static", "netmask": "255.255.255.0", "gateway": "10.77.1.254", "command_port": 5005,)"
    R"( "operation_port": 4001, "ip_filter": {"enabled": true, "start": "10.77.1.1", "end": "10.77.1.9"},)"
    R"( "baud_rate": null, "packet_timeout": null)";

std::string Replaced(const std::string& from, const std::string& to) {
    std::string text = kGood;
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(SiteFile, AGoodBackupIsTakenWithItsMacWrittenAsEverywhere) {
    std::string error;
    const auto converters = ReadSite(Backup(kGood), error);
    ASSERT_TRUE(converters) << error;
    ASSERT_EQ(converters->size(), 1u);
    EXPECT_EQ((*converters)[0]["mac"], "00:1A:2B:01:00:10");
    EXPECT_EQ(PlanCell((*converters)[0], "ip_filter"), "10.77.1.1-10.77.1.9");
}

TEST(SiteFile, ValuesOfTheWrongTypeAreRefusedWithWhereNeverThrown) {
    const struct {
        const char* what;
        std::string text;
        const char* says;
    } cases[] = {
        {"a number too large", R"({"corvane_site": 2e730, "converters": []})", "not JSON"},
        {"format as text", R"({"corvane_site": "1", "converters": []})", "not a Corvane backup"},
        {"format as object", R"({"corvane_site": {}, "converters": []})", "not a Corvane backup"},
        {"converters as object", R"({"corvane_site": 1, "converters": {}})", "not a Corvane backup"},
        {"a converter as number", R"({"corvane_site": 1, "converters": [5]})", "converter 1: no valid \"mac\""},
        {"mac as number", Backup(Replaced(R"("mac": "00:1a:2b:01:00:10")", R"("mac": 5)")), "no valid \"mac\""},
        {"ip as number", Backup(Replaced(R"("ip": "10.77.1.30")", R"("ip": 10)")), "\"ip\" must be a text"},
        {"name as object", Backup(Replaced(R"("name": "Boiler room")", R"("name": {})")), "\"name\" must be a text"},
        {"configurable as text", Backup(kGood + R"(, "configurable": "no")"), "\"configurable\" must be true or false"},
        {"filter start as number", Backup(Replaced(R"("start": "10.77.1.1")", R"("start": 1)")), "\"ip_filter\""},
        {"filter as list", Backup(Replaced(R"({"enabled": true, "start": "10.77.1.1", "end": "10.77.1.9"})", "[]")),
         "\"ip_filter\""},
        {"a setting missing", Backup(Replaced(R"("gateway": "10.77.1.254",)", "")), "no \"gateway\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        std::optional<std::vector<Record>> converters;
        EXPECT_NO_THROW(converters = ReadSite(c.text, error));
        EXPECT_FALSE(converters);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// Numbering gives each converter a host of the network it starts in, by the
// converter's own mask: never its broadcast address, the next network, or a
// wrap past 255.255.255.255.
TEST(PlanNumbering, StopsAtTheLastHostOfItsNetwork) {
    auto site = [](int converters, const std::string& netmask) {
        std::vector<Record> backup;
        for (int i = 0; i < converters; ++i) {
            Record c = Record::parse("{" + kGood + "}");
            c["mac"] = "00:1A:2B:01:00:" + std::string(1, static_cast<char>('A' + i / 10)) + std::to_string(i % 10);
            c["netmask"] = netmask;
            backup.push_back(c);
        }
        return backup;
    };
    const struct {
        const char* from;
        int converters;
        const char* netmask;
        const char* last;  // the last address numbered; empty: refused
    } cases[] = {
        {"10.77.1.250", 5, "255.255.255.0", "10.77.1.254"},
        {"10.77.1.250", 6, "255.255.255.0", ""},           // would be the broadcast address
        {"10.77.1.255", 1, "255.255.255.0", ""},           // the broadcast address itself
        {"10.77.1.0", 1, "255.255.255.0", ""},             // the network's own
        {"10.77.1.250", 6, "255.255.254.0", ""},           // the /23's broadcast address
        {"10.77.0.250", 8, "255.255.254.0", "10.77.1.1"},  // across .255 and .0, inside the /23
        {"223.255.255.253", 3, "255.255.255.252", ""},
        {"10.77.1.10", 2, "255.0.255.0", ""},  // no mask to number within
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " x" + std::to_string(c.converters) + " " + c.netmask);
        PlanOptions options;
        options.numberFrom = platform::Ipv4::Parse(c.from);
        std::string error;
        const auto plan = PlanCsv(site(c.converters, c.netmask), options, error);
        if (*c.last == '\0') {
            EXPECT_FALSE(plan);
            EXPECT_NE(error.find("--number-from"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(plan) << error;
        const auto changes = ReadPlan(*plan, error);
        ASSERT_TRUE(changes) << error;
        ASSERT_EQ(changes->size(), static_cast<std::size_t>(c.converters));
        EXPECT_EQ(changes->back().request.ip, c.last);
    }
}

// Plans as spreadsheets save them: UTF-8 with or without a byte-order mark or
// Windows-1252; commas, semicolons or tabs; trailing rows of empty cells;
// cells kept as text behind an apostrophe. A column the program does not
// know is refused, naming the known ones.
TEST(PlanReading, WhatSpreadsheetsSaveIsReadAndMisspeltColumnsAreRefused) {
    const struct {
        const char* what;
        std::string text;
        std::string name;  // the first change's new name; empty: refused
        const char* error;
    } cases[] = {
        {"UTF-8 with a mark", "\xEF\xBB\xBFmac,new_name\r\n00:1A:2B:01:00:10,Caldeira \xC3\xA7\r\n",
         "Caldeira \xC3\xA7", ""},
        {"Windows-1252", "mac,new_name\r\n00:1A:2B:01:00:10,Caldeira \xE7\r\n", "Caldeira \xC3\xA7", ""},
        {"semicolons", "mac;new_name;new_ip\r\n00:1A:2B:01:00:10;Pump, 3;\r\n;;\r\n;;\r\n", "Pump, 3", ""},
        {"tabs", "mac\tnew_name\r\n00:1A:2B:01:00:10\tPump\r\n\t\r\n", "Pump", ""},
        {"a formula kept as text", "mac,new_name\r\n00:1A:2B:01:00:10,'=1+1\r\n", "=1+1", ""},
        {"a misspelt column", "mac,new_gatway\r\n00:1A:2B:01:00:10,10.77.1.1\r\n", "", "unknown column \"new_gatway\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto changes = ReadPlan(c.text, error);
        if (c.name.empty()) {
            EXPECT_FALSE(changes);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_NE(error.find("new_gateway"), std::string::npos) << "the known columns are named: " << error;
            continue;
        }
        ASSERT_TRUE(changes) << error;
        ASSERT_EQ(changes->size(), 1u);
        EXPECT_EQ(changes->front().request.name, c.name);
    }
}

// A restore onto replacement units restores those alone, each from one
// converter's backup.
TEST(Restore, OntoReplacementsOnlyThoseEachFromOneBackup) {
    std::string error;
    const auto site = ReadSite(R"({"corvane_site": 1, "taken": "", "converters": [{)" + kGood + R"(}, {)" +
                                   Replaced(R"("mac": "00:1a:2b:01:00:10")", R"("mac": "00:1a:2b:01:00:11")") + "}]}",
                               error);
    ASSERT_TRUE(site) << error;
    const auto all = RestoreChanges(*site, {}, error);
    ASSERT_TRUE(all) << error;
    EXPECT_EQ(all->size(), 2u);
    const auto one = RestoreChanges(*site, {{"00:1A:2B:01:00:10", "00:1A:2B:0F:00:01"}}, error);
    ASSERT_TRUE(one) << error;
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().mac, "00:1A:2B:0F:00:01");
    EXPECT_EQ(one->front().request.name, "Boiler room");
    EXPECT_FALSE(RestoreChanges(
        *site, {{"00:1A:2B:01:00:10", "00:1A:2B:0F:00:01"}, {"00:1A:2B:01:00:11", "00:1A:2B:0F:00:01"}}, error));
    EXPECT_NE(error.find("both"), std::string::npos) << error;
}

}  // namespace
}  // namespace corvane::ops
