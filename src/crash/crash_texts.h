// The crash reporter's texts: the 43 keys in the four languages, and the
// list of KEY=text lines of the run's language that the data module keeps.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crash/crash_report.h"
#include "lang/language.h"

namespace corvane::crash {

class CrashTextList {
public:
    // Appends upper-case(key) + "=" + text.
    void AddCrashText(std::string_view key, std::string_view text);
    // The text after "=" of the first line whose name equals upper-case(key)
    // without regard to case; the empty text when no line has that name.
    std::string CrashText(std::string_view key) const;
    // Adds the 43 texts of `languageNumber`; nothing outside 1 to 4.
    void Fill(int languageNumber);
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

// Sets the texts of the exception's box and messages (TitleBar, FrozenMsg,
// BitFaultMsg, the button texts, ..., SendFailMsg) from their crash-text
// keys through `crashText`, each even when it is empty, and ExceptMsg to the
// text of "EXP_ExceptMsg" followed directly by the exception's message.
void SetExceptionTexts(CrashException& exception, const std::function<std::string(std::string_view key)>& crashText);

}  // namespace corvane::crash
