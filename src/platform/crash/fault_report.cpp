/*
 * Turns a prepared text into a finished fault report and decides which older reports stay beside
 * it. Fill replaces the marker characters in the text with the time, name and addresses, through a
 * writer that stops at its buffer's end. The handler then reads the file's newest part into Room,
 * and Kept drops whole reports from the oldest end until the new one fits. Kept needs the new
 * report's length, so Fill has to come first.
 */
#include "platform/crash/fault_report.h"

#include "platform/crash/crash_signals.h"

namespace corvane::platform::detail {
namespace {

// Bounded writer: characters beyond the capacity are dropped silently, so a report that is too
// long loses its end and length_ never passes capacity_.
class Out {
public:
    Out(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {}
    void Put(char c) {
        if (length_ < capacity_) out_[length_++] = c;
    }
    void Put(const char* text) {
        for (; *text != '\0'; ++text) Put(*text);
    }
    // Digits come out lowest first, so they are collected in reverse and written back after the
    // zero padding: 7 with three digits gives 007. The value must not be negative; one wider than
    // `digits` is written in full.
    void Number(std::int64_t value, int digits) {
        char reversed[24];
        int n = 0;
        do {
            reversed[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0 && n < 20);
        for (int i = n; i < digits; ++i) Put('0');
        while (n > 0) Put(reversed[--n]);
    }
    void Hex(std::uintptr_t value) {
        Put("0x");
        bool started = false;
        for (int shift = static_cast<int>(sizeof value * 8) - 4; shift >= 0; shift -= 4) {
            const unsigned digit = (value >> shift) & 0xF;
            // Leading zeros are skipped, but the last digit is always written, so 0 becomes 0x0.
            started = started || digit != 0 || shift == 0;
            if (started) Put("0123456789abcdef"[digit]);
        }
    }
    std::size_t Length() const { return length_; }

private:
    char* out_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

// The civil date of a day count since 1970-01-01 (proleptic Gregorian).
void CivilDate(std::int64_t days, std::int64_t& year, int& month, int& day) {
    // Counts from 0000-03-01 instead. With years starting in March the leap day comes last and
    // does not shift the months before it.
    days += 719468;
    // An era is 400 years or 146097 days. The subtraction makes the division round down for
    // negative counts too.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. For 1970-01-01 the day count is 719468, era
    // 4, dayOfEra 135080, yearOfEra 369 and dayOfYear 306.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, and every five of them span 153 days. Day 306 gives index 10,
    // which becomes January, day 1.
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February belong to the next civil year: 369 + 1600 + 1 = 1970.
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::size_t FillFaultReport(std::string_view text, const FaultFacts& facts, char* out, std::size_t capacity) {
    Out o(out, capacity);
    for (const char c : text) {
        switch (c) {
            case kFaultTime: {
                const std::int64_t seconds = facts.localSeconds;
                std::int64_t days = seconds / 86400;
                std::int64_t inDay = seconds % 86400;
                // Division truncates towards zero, so a time before 1970 needs a step back: -1
                // second becomes day -1 at 86399, or 23:59:59 on 1969-12-31.
                if (inDay < 0) {
                    inDay += 86400;
                    --days;
                }
                std::int64_t year = 0;
                int month = 0;
                int day = 0;
                CivilDate(days, year, month, day);
                o.Number(year, 4);
                o.Put('-');
                o.Number(month, 2);
                o.Put('-');
                o.Number(day, 2);
                o.Put(", ");
                o.Number(inDay / 3600, 2);
                o.Put(':');
                o.Number(inDay / 60 % 60, 2);
                o.Put(':');
                o.Number(inDay % 60, 2);
                o.Put(", ");
                o.Number(facts.milliseconds, 3);
                o.Put("ms");
                break;
            }
            case kFaultName:
                o.Put(facts.name);
                break;
            case kFaultAddress:
                o.Hex(facts.address);
                break;
            case kFaultInstruction:
                o.Hex(facts.instruction);
                break;
            default:
                o.Put(c);
        }
    }
    return o.Length();
}

std::size_t KeepFrom(std::string_view existing, std::size_t added, std::size_t maxBytes, std::string_view reportStart) {
    // The new report alone fills the limit, so nothing older stays.
    if (added >= maxBytes) return existing.size();
    std::size_t from = 0;
    // Drops one report per round. With three reports of 40 bytes, 50 added and a limit of 140, 170
    // is too much; from = 40 gives 130, which fits. When no further start is found everything
    // goes, which also ends the loop.
    while (existing.size() - from + added > maxBytes) {
        // The next report's start after `from`.
        std::size_t next = existing.size();
        for (std::size_t i = from + 1; i + reportStart.size() <= existing.size(); ++i) {
            // The start text counts only right after a line break, so the same words inside a line
            // do not split a report.
            if (existing[i - 1] == '\n' && existing.substr(i, reportStart.size()) == reportStart) {
                next = i;
                break;
            }
        }
        from = next;
    }
    return from;
}

FaultReportText::FaultReportText(const PreparedFaultReport& report, std::int64_t utcOffsetSeconds)
    : text_(report.text),
      reportStart_(report.reportStart),
      maxBytes_(report.maxBytes),
      utcOffset_(utcOffsetSeconds),
      existing_(new char[report.maxBytes]),  // left uninitialised on purpose
      // The filled-in facts are longer than their bytes: room for them.
      report_(report.text.size() + 4 * 64) {}

// The returned view points into report_, so the next call overwrites it.
std::string_view FaultReportText::Fill(const char* name, std::uintptr_t address, std::uintptr_t instruction,
                                       std::int64_t utcSeconds, int milliseconds) {
    FaultFacts facts;
    facts.name = name;
    facts.address = address;
    facts.instruction = instruction;
    facts.localSeconds = utcSeconds + utcOffset_;
    facts.milliseconds = milliseconds;
    return {report_.data(), FillFaultReport(text_, facts, report_.data(), report_.size())};
}

std::string_view FaultReportText::Kept(std::size_t length, bool cut, std::size_t added) const {
    // For a cut file, a limit one byte below its own size forces KeepFrom to move on to the first
    // whole report.
    std::string_view existing(existing_.get(), length);
    // A file read from its middle begins with a report's end: it goes.
    if (cut) existing.remove_prefix(KeepFrom(existing, 0, existing.size() - 1, reportStart_));
    return existing.substr(KeepFrom(existing, added, maxBytes_, reportStart_));
}

}  // namespace corvane::platform::detail
