#include "crash/crash_texts.h"

#include "lang/tables/tables.h"

namespace corvane::crash {

void CrashTextList::AddCrashText(std::string_view key, std::string_view text) {
    std::string line(key);
    for (char& c : line) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    line.push_back('=');
    line += text;
    lines_.push_back(std::move(line));
}

std::string CrashTextList::CrashText(std::string_view key) const {
    for (const std::string& line : lines_) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        if (lang::EqualsIgnoreCase(std::string_view(line).substr(0, equals), key)) {
            return line.substr(equals + 1);
        }
    }
    return {};
}

void CrashTextList::Fill(int languageNumber) {
    if (languageNumber < 1 || languageNumber > lang::kNumberLang) return;
    for (const lang::TextRow& row : lang::CrashReporterTexts()) {
        AddCrashText(row.columns[0], row.columns[languageNumber]);
    }
}

}  // namespace corvane::crash
