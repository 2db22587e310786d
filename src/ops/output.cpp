/*
 * Turns records into output text in two ways: WriteRecords takes the whole set at once,
 * RecordStream takes one record at a time. The JSON formats dump each record as it is; the flat
 * ones pass it through Flatten, which yields pairs of key and text, and then pick the wanted
 * columns out of those pairs by name. Table and TSV cells go through Printable before they are
 * written, while CSV cells go raw to CsvLine. A RecordStream needs Write for each record and then
 * End, which closes the JSON array; started_ tells both whether a record came before.
 */
#include "ops/output.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "ops/csv.h"

namespace corvane::ops {

std::string TextAt(const Record& record, const char* key) {
    if (!record.is_object()) return {};
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}
namespace {

std::string Cell(const Record& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_array()) {
        std::string text;
        for (const auto& element : value) {
            // The blank goes in only once there is text: [1, 2] gives "1 2", but a leading null
            // leaves no blank, so [null, 2] gives "2".
            if (!text.empty()) text += ' ';
            text += Cell(element);
        }
        return text;
    }
    return value.dump();
}

void FlattenInto(const std::string& prefix, const Record& value,
                 std::vector<std::pair<std::string, std::string>>& out) {
    // The path grows by one key per level: {"ip_filter": {"enabled": true}} gives the pair
    // ip_filter_enabled, true. An empty object adds no pair.
    if (value.is_object()) {
        for (const auto& [key, inner] : value.items())
            FlattenInto(prefix.empty() ? key : prefix + "_" + key, inner, out);
        return;
    }
    out.emplace_back(prefix, Cell(value));
}

// Display width of UTF-8 text: one column per code point.
std::size_t Width(std::string_view text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are left out of the count, so a two-byte
    // letter has width 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A cell for a terminal or a TSV file: control characters (a device's name
// may hold any) escaped, so that none changes the terminal, splits a row or
// shifts a column: \t, \n and \r, else \xHH (C0 and DEL) or \uHHHH (C1).
std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char hex[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\t')
            out += "\\t";
        else if (b == '\n')
            out += "\\n";
        else if (b == '\r')
            out += "\\r";
        else if (b < 0x20 || b == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned char>(text[++i]));
            out += hex;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

}  // namespace

std::optional<Format> ParseFormat(std::string_view name) {
    if (name == "table") return Format::kTable;
    if (name == "tsv") return Format::kTsv;
    if (name == "csv") return Format::kCsv;
    if (name == "json") return Format::kJson;
    if (name == "ndjson") return Format::kNdjson;
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> Flatten(const Record& record) {
    std::vector<std::pair<std::string, std::string>> out;
    FlattenInto({}, record, out);
    return out;
}

void WriteRecords(std::ostream& out, Format format, const std::vector<Record>& records,
                  const std::vector<std::string>& columns, const std::vector<std::string>& headers) {
    if (format == Format::kJson) {
        Record array = Record::array();
        for (const Record& r : records) array.push_back(r);
        // The replace handler puts U+FFFD for bytes that are not valid UTF-8; the default one
        // would throw, and a single odd text would cost the whole output.
        out << array.dump(2, ' ', false, Record::error_handler_t::replace) << '\n';
        return;
    }
    if (format == Format::kNdjson) {
        for (const Record& r : records) out << r.dump(-1, ' ', false, Record::error_handler_t::replace) << '\n';
        return;
    }
    // Flat formats: a header of column names, then one line per record.
    std::vector<std::string> keys = columns;
    // Without given columns the first record alone sets them: a key that only later records hold
    // gets no column.
    if (keys.empty() && !records.empty()) {
        for (const auto& [key, value] : Flatten(records.front())) keys.push_back(key);
    }
    std::vector<std::vector<std::string>> rows;
    rows.reserve(records.size() + 1);
    // Given headers are used only when there is one for each column; with any other number the
    // keys stand in the first line.
    rows.push_back(headers.size() == keys.size() && format == Format::kTable ? headers : keys);
    for (const Record& r : records) {
        const auto flat = Flatten(r);
        std::vector<std::string> row;
        for (const std::string& key : keys) {
            const auto found = std::find_if(flat.begin(), flat.end(), [&](const auto& kv) { return kv.first == key; });
            row.push_back(found == flat.end() ? std::string() : found->second);
        }
        rows.push_back(std::move(row));
    }
    switch (format) {
        case Format::kCsv:
            for (const auto& row : rows) out << CsvLine(row);
            break;
        case Format::kTsv:
            for (const auto& row : rows) {
                for (std::size_t c = 0; c < row.size(); ++c) out << (c ? "\t" : "") << Printable(row[c]);
                out << '\n';
            }
            break;
        default: {
            // Cells are escaped before the widths are taken, because an escape can be wider than
            // what it replaces: a tab becomes the two characters \t.
            for (auto& row : rows) {
                for (std::string& cell : row) cell = Printable(cell);
            }
            std::vector<std::size_t> widths(keys.size(), 0);
            for (const auto& row : rows) {
                for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
            }
            for (const auto& row : rows) {
                std::string line;
                for (std::size_t c = 0; c < row.size(); ++c) {
                    if (c) line += "  ";
                    line += row[c];
                    if (c + 1 < row.size()) line.append(widths[c] - Width(row[c]), ' ');
                }
                // Empty cells at the end leave padding behind, removed here. For a line of blanks
                // only, find_last_not_of gives npos, npos + 1 wraps to 0 and the line becomes
                // empty.
                line.erase(line.find_last_not_of(' ') + 1);
                out << line << '\n';
            }
        }
    }
}

RecordStream::RecordStream(std::ostream& out, Format format, std::vector<std::string> columns,
                           std::vector<std::size_t> widths)
    : out_(out), format_(format), columns_(std::move(columns)), widths_(std::move(widths)) {
    widths_.resize(columns_.size(), 0);
    for (std::size_t c = 0; c < columns_.size(); ++c) widths_[c] = std::max(widths_[c], Width(columns_[c]));
}

void RecordStream::WriteRow(const std::vector<std::string>& cells) {
    if (format_ == Format::kCsv) {
        out_ << CsvLine(cells);
        return;
    }
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const std::string cell = Printable(cells[c]);
        if (format_ == Format::kTsv) {
            line += (c ? "\t" : "") + cell;
            continue;
        }
        if (c) line += "  ";
        line += cell;
        // A cell wider than its column is written whole and pushes the rest of its row to the
        // right. The comparison must come first, since the unsigned subtraction would wrap.
        if (c + 1 < cells.size() && Width(cell) < widths_[c]) line.append(widths_[c] - Width(cell), ' ');
    }
    if (format_ == Format::kTable) line.erase(line.find_last_not_of(' ') + 1);
    out_ << line << '\n';
}

void RecordStream::Write(const Record& record) {
    if (format_ == Format::kNdjson) {
        out_ << record.dump(-1, ' ', false, Record::error_handler_t::replace) << '\n';
    } else if (format_ == Format::kJson) {
        // The separator goes before a record, not after it, so no comma trails when End closes the
        // array.
        out_ << (started_ ? ",\n" : "[\n") << record.dump(-1, ' ', false, Record::error_handler_t::replace);
    } else {
        // The header waits for the first record, so a stream without records writes none.
        if (!started_) WriteRow(columns_);
        const auto flat = Flatten(record);
        std::vector<std::string> row;
        for (const std::string& key : columns_) {
            const auto found = std::find_if(flat.begin(), flat.end(), [&](const auto& kv) { return kv.first == key; });
            row.push_back(found == flat.end() ? std::string() : found->second);
        }
        WriteRow(row);
    }
    started_ = true;
    out_.flush();
}

void RecordStream::End() {
    if (format_ == Format::kJson) out_ << (started_ ? "\n]\n" : "[]\n");
    out_.flush();
}

}  // namespace corvane::ops
