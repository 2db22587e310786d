/*
 * Reads change log files line by line into JSON records, keeps those that match a MAC address and
 * a start time, and prints them. RunLog drives the work: ReadChangeHistory parses and filters the
 * lines, then the entries go out as they are in the JSON formats, or through ChangeRow as text
 * rows in the flat ones. ChangeColumns ties both halves together, since it decides which keys are
 * kept on reading and which columns are printed. Times are handled as whole UTC seconds, so they
 * compare as plain integers.
 */
#include "ops/change_history.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "ops/exit_codes.h"
#include "ops/files.h"

namespace corvane::ops {
namespace {

// The longest line read: a change of every setting is well under a kilobyte.
constexpr std::size_t kMaxLineBytes = 64 * 1024;

// `count` decimal digits of `text` at `at`, advancing past them.
std::optional<int> Digits(std::string_view text, std::size_t& at, std::size_t count) {
    // `at` moves only on success, so a failed call leaves the position where it was.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + count, value);
    // from_chars stops at the first character that does not fit; asking for the full count refuses
    // "2026-1-05", where the month's two characters are "1-".
    if (error != std::errc() || end != text.data() + at + count) return std::nullopt;
    at += count;
    return value;
}

bool Take(std::string_view text, std::size_t& at, char c) {
    // A mismatch consumes nothing, so a caller can try one separator after another, or ignore the
    // result where the character is optional.
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

// A value of a change as the flat formats show it.
std::string ValueText(const Record& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_object() && value.contains("enabled")) {
        const std::string range = TextAt(value, "start") + "-" + TextAt(value, "end");
        const bool on = value["enabled"].is_boolean() && value["enabled"].get<bool>();
        return on ? range : "off (" + range + ")";
    }
    // With the replace handler, text that is not valid UTF-8 gets substitute characters; the
    // default handler would throw.
    return value.dump(-1, ' ', false, Record::error_handler_t::replace);
}

std::string ChangesText(const Record& changes) {
    if (!changes.is_array()) return {};
    std::string text;
    for (const Record& change : changes) {
        if (!text.empty()) text += "; ";
        text += TextAt(change, "setting") + ": ";
        // value() throws on anything but an object, hence the test. A null or absent old value
        // leaves out the arrow, which gives "password: changed" rather than "password:  ->
        // changed".
        const Record before = change.is_object() ? change.value("old", Record()) : Record();
        const Record after = change.is_object() ? change.value("new", Record()) : Record();
        if (!before.is_null()) text += ValueText(before) + " -> ";
        text += ValueText(after);
    }
    return text;
}

// The MAC of an entry in the form of a target's ("00:1A:2B:3C:4D:5E").
std::string MacOf(const Record& entry) {
    // An entry without a readable MAC gives an empty string, which cannot equal the non-empty
    // filter it is compared with.
    const auto target = ParseTarget(TextAt(entry, "mac"));
    return target && target->kind == Target::Kind::kMac ? target->mac : std::string();
}

}  // namespace

UtcSeconds UtcNowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<UtcSeconds> ParseUtcTime(std::string_view text) {
    std::size_t at = 0;
    const auto year = Digits(text, at, 4);
    const bool dash = Take(text, at, '-');
    const auto month = Digits(text, at, 2);
    const bool dash2 = Take(text, at, '-');
    const auto day = Digits(text, at, 2);
    if (!year || !dash || !month || !dash2 || !day) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Refuses dates the calendar does not have, such as 2026-02-30.
    if (!date.ok()) return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    if (Take(text, at, 'T') || Take(text, at, ' ')) {
        const auto h = Digits(text, at, 2);
        const bool colon = Take(text, at, ':');
        const auto m = Digits(text, at, 2);
        if (!h || !colon || !m || *h > 23 || *m > 59) return std::nullopt;
        hour = *h;
        minute = *m;
        if (Take(text, at, ':')) {
            const auto s = Digits(text, at, 2);
            // 60 is let through for a leap second; the sum below turns 23:59:60 into 00:00:00 of
            // the next day.
            if (!s || *s > 60) return std::nullopt;
            second = *s;
            if (Take(text, at, '.')) {
                const std::size_t from = at;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
                if (at == from) return std::nullopt;
            }
        }
    }
    Take(text, at, 'Z');
    if (at != text.size()) return std::nullopt;
    // "2026-12-01T10:00:00Z" is day 20788 since 1970: 20788 * 86400 + 10 * 3600 = 1796119200. The
    // day count is widened before the multiplication, which would outgrow 32 bits for dates after
    // January 2038.
    const auto days = std::chrono::sys_days(date).time_since_epoch().count();
    return static_cast<UtcSeconds>(days) * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<UtcSeconds> ParseSince(std::string_view text, UtcSeconds now) {
    if (const auto time = ParseUtcTime(text)) return time;
    if (text.size() < 2) return std::nullopt;
    const char unit = text.back();
    // Zero marks an unknown unit. The check below must test for it first, because it divides by
    // the scale to get the largest count: 36525 for days, 876600 for hours.
    const UtcSeconds scale = unit == 'm' ? 60 : unit == 'h' ? 3600 : unit == 'd' ? 86400 : 0;
    std::int64_t count = 0;
    const std::string_view number = text.substr(0, text.size() - 1);
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
    // At most a hundred years back.
    if (scale == 0 || error != std::errc() || end != number.data() + number.size() || count < 0 ||
        count > std::int64_t{36525} * 86400 / scale) {
        return std::nullopt;
    }
    return now - count * scale;
}

std::optional<ChangeHistory> ReadChangeHistory(const std::vector<std::string>& paths, const ChangeFilter& filter,
                                               std::string& error) {
    ChangeHistory history;
    for (const std::string& path : paths) {
        std::error_code missing;
        if (!std::filesystem::exists(std::filesystem::path(path), missing)) continue;
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            error = path + ": cannot be read";
            return std::nullopt;
        }
        for (std::string line; std::getline(file, line);) {
            // The file is opened in binary mode, so the carriage return of a Windows line end is
            // still there.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t") == std::string::npos) continue;
            std::string why;
            // An overlong line is not parsed at all and counts as skipped, like one that is no
            // JSON object. Blank lines and entries the filter drops are not counted.
            const auto parsed = line.size() <= kMaxLineBytes ? ParseJsonText(line, why) : std::nullopt;
            if (!parsed || !parsed->is_object()) {
                ++history.skipped;
                continue;
            }
            if (!filter.mac.empty() && MacOf(*parsed) != filter.mac) continue;
            if (filter.since) {
                const auto time = ParseUtcTime(TextAt(*parsed, "time"));
                if (!time || *time < *filter.since) continue;
            }
            // The log's keys, in the log's order; nothing else a file may hold.
            Record entry = Record::object();
            for (const std::string& key : ChangeColumns()) {
                if (parsed->contains(key)) entry[key] = (*parsed)[key];
            }
            history.entries.push_back(std::move(entry));
        }
    }
    return history;
}

const std::vector<std::string>& ChangeColumns() {
    // The log's keys, in the log's order.
    static const std::vector<std::string> kColumns = {"time", "user",       "host",    "tool",    "verb",   "mac",
                                                      "ip",   "generation", "changes", "restart", "result", "error"};
    // Built once and shared, so the reference stays valid for the whole program. A key added here
    // is both kept by ReadChangeHistory and shown as a column.
    return kColumns;
}

Record ChangeRow(const Record& entry) {
    Record row = Record::object();
    for (const std::string& key : ChangeColumns()) {
        // A key the entry lacks becomes null, so each row has the full set of columns.
        const Record value = entry.value(key, Record());
        if (key == "changes") {
            row[key] = ChangesText(value);
        } else {
            // A value of another type than the log writes shows as its JSON.
            row[key] =
                value.is_structured() ? Record(value.dump(-1, ' ', false, Record::error_handler_t::replace)) : value;
        }
    }
    return row;
}

int RunLog(Streams streams, const std::vector<std::string>& paths, const ChangeFilter& filter, Format format) {
    std::string error;
    const auto history = ReadChangeHistory(paths, filter, error);
    if (!history) {
        streams.err << error << '\n';
        return kExitFailed;
    }
    if (history->skipped > 0) {
        streams.err << history->skipped << (history->skipped == 1 ? " line" : " lines")
                    << " of the change log skipped: not a change\n";
    }
    // Without entries nothing is written to the output, not even a header or an empty JSON array.
    if (history->entries.empty()) return kExitOk;
    if (format == Format::kJson || format == Format::kNdjson) {
        WriteRecords(streams.out, format, history->entries);
    } else {
        std::vector<Record> rows;
        for (const Record& entry : history->entries) rows.push_back(ChangeRow(entry));
        WriteRecords(streams.out, format, rows, ChangeColumns());
    }
    streams.out.flush();
    return kExitOk;
}

}  // namespace corvane::ops
