// The change log read back (corvane-cli log): the lines of its files, the
// older file first, those of one converter or since a time, as records and
// as the rows of the flat formats. What the log holds is config/change_log.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ops/commands.h"
#include "ops/output.h"

namespace corvane::ops {

// Seconds since 1970-01-01T00:00:00Z.
using UtcSeconds = std::int64_t;

UtcSeconds UtcNowSeconds();

// A time in UTC: "2026-12-01", "2026-12-01T10:00:00Z", also without the
// seconds or the Z, with a blank for the T, or with fractions of a second.
std::optional<UtcSeconds> ParseUtcTime(std::string_view text);

// What --since takes: a time as ParseUtcTime reads it, or an age before
// `now`: a whole number and m (minutes), h (hours) or d (days): "30m",
// "12h", "7d".
std::optional<UtcSeconds> ParseSince(std::string_view text, UtcSeconds now);

struct ChangeFilter {
    std::string mac;  // "00:1A:2B:3C:4D:5E"; empty: every converter
    std::optional<UtcSeconds> since;
};

struct ChangeHistory {
    std::vector<Record> entries;  // in the files' order, each with the log's keys in their order
    std::size_t skipped = 0;      // lines that are no JSON object
};

// The entries of the files at `paths`, read in that order, that pass
// `filter` (an entry whose time cannot be read passes no --since). A file
// that does not exist holds none. Nothing, with `error`, when one that
// exists cannot be read.
std::optional<ChangeHistory> ReadChangeHistory(const std::vector<std::string>& paths, const ChangeFilter& filter,
                                               std::string& error);

// The keys of a log line in the log's order: the columns of the flat formats.
const std::vector<std::string>& ChangeColumns();

// An entry as a row of the flat formats: its changes as "setting: old ->
// new; ..." (a password: "password: changed"; the IP filter:
// "START-END", or "off (START-END)").
Record ChangeRow(const Record& entry);

// corvane-cli log: the entries of the files `paths` (the previous file
// first) that pass `filter`, as `format` writes them; a count of the lines
// skipped on `err`. 0, also when there is no log; 1 when a file cannot be
// read.
int RunLog(Streams streams, const std::vector<std::string>& paths, const ChangeFilter& filter, Format format);

}  // namespace corvane::ops
