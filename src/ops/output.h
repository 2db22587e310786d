// The command line's data output: records (JSON objects with their keys in a
// fixed order) written as an aligned table, tab-separated values, CSV
// (RFC 4180), a JSON array or JSON lines.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::ops {

using Record = nlohmann::ordered_json;

// The text at `key` of a record read from a file, or "" when the record is
// no object or holds no text there (a file's value of another type never
// throws).
std::string TextAt(const Record& record, const char* key);

enum class Format { kTable, kTsv, kCsv, kJson, kNdjson };

// "table", "tsv", "csv", "json", "ndjson".
std::optional<Format> ParseFormat(std::string_view name);

// The columns of flat formats: nested objects become key_subkey, arrays their
// elements joined by blanks, null an empty cell, booleans true/false.
std::vector<std::pair<std::string, std::string>> Flatten(const Record& record);

// Writes every record. The flat formats take their columns from `columns`
// when given (keys of the flattened records), else from the first record.
// `headers`, when given, replaces the column names in the table's first line
// (a translated header); CSV, TSV and JSON always carry the keys.
void WriteRecords(std::ostream& out, Format format, const std::vector<Record>& records,
                  const std::vector<std::string>& columns = {}, const std::vector<std::string>& headers = {});

// Records written one at a time, as they come (what a bus says while it is
// listened to): the flat formats' header before the first row, a JSON
// array opened at the first record and closed by End. The table's cells are
// padded to `widths` (at least their header's width), since later rows are
// not known yet.
class RecordStream {
public:
    RecordStream(std::ostream& out, Format format, std::vector<std::string> columns,
                 std::vector<std::size_t> widths = {});
    void Write(const Record& record);
    // Closes a JSON array (an empty one when nothing was written) and flushes.
    void End();

private:
    void WriteRow(const std::vector<std::string>& cells);

    std::ostream& out_;
    Format format_;
    std::vector<std::string> columns_;
    std::vector<std::size_t> widths_;
    bool started_ = false;
};

}  // namespace corvane::ops
