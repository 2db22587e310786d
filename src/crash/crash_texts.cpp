/*
 * Keeps the crash texts as KEY=text lines and copies them into an exception. Filling appends one
 * line per table row for the chosen language; a lookup scans the lines from the front. The
 * exception's texts are fetched through a callback, so they can come from this list or from
 * another source.
 */
#include "crash/crash_texts.h"

#include "lang/tables/tables.h"

namespace corvane::crash {

void CrashTextList::AddCrashText(std::string_view key, std::string_view text) {
    std::string line(key);
    for (char& c : line) {
        // Changes ASCII letters alone: the key "EXP_TitleBar" with the text "Error" becomes
        // "EXP_TITLEBAR=Error".
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    line.push_back('=');
    line += text;
    lines_.push_back(std::move(line));
}

std::string CrashTextList::CrashText(std::string_view key) const {
    for (const std::string& line : lines_) {
        // The first equals sign ends the name, so a text may contain more of them. The first match
        // wins: a line added later under the same key does not replace the earlier one.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        if (lang::EqualsIgnoreCase(std::string_view(line).substr(0, equals), key)) {
            return line.substr(equals + 1);
        }
    }
    return {};
}

namespace {

// The settings of an exception's texts, with their text keys.
constexpr std::pair<const char*, const char*> kExceptionTexts[] = {
    {"TitleBar", "EXP_TitleBar"},
    {"FrozenMsg", "EXP_FrozenMsg"},
    {"BitFaultMsg", "EXP_BitFaultMsg"},
    {"SendBtnTxt", "EXP_SendBtnCaption"},
    {"SaveBtnTxt", "EXP_SaveBtnCaption"},
    {"PrintBtnTxt", "EXP_PrintBtnCaption"},
    {"ShowBtnTxt", "EXP_ShowBtnCaption"},
    {"ContinueBtnTxt", "EXP_ContinueBtnCaption"},
    {"RestartBtnTxt", "EXP_RestartBtnCaption"},
    {"CloseBtnTxt", "EXP_CloseBtnCaption"},
    {"DetailsBtnTxt", "EXP_DetailsBtnCaption"},
    {"PlWaitTitle", "EXP_PleaseWaitTitle"},
    {"PlWaitText", "EXP_PleaseWaitText"},
    {"MailSubj", "EXP_MailSubject"},
    {"MailBody", "EXP_MailBody"},
    {"SendBoxTitle", "EXP_SendBoxTitle"},
    {"PrepAttMsg", "EXP_PrepareAttachMsg"},
    {"MxLookMsg", "EXP_MxLookupMsg"},
    {"ConnMsg", "EXP_ConnectMsg"},
    {"SendMailMsg", "EXP_SendMailMsg"},
    {"FieldMsg", "EXP_FieldsMsg"},
    {"SendAttMsg", "EXP_SendAttachMsg"},
    {"SendFinalMsg", "EXP_SendFinalizeMsg"},
    {"SendFailMsg", "EXP_SendFailureMsg"},
};

}  // namespace

void SetExceptionTexts(CrashException& exception, const std::function<std::string(std::string_view key)>& crashText) {
    for (const auto& [setting, key] : kExceptionTexts) exception.texts[setting] = crashText(key);
    // The message must be set before this runs, as it is copied here. With "Error: " as the text
    // and "disk full" as the message, the result is "Error: disk full".
    exception.texts["ExceptMsg"] = crashText("EXP_ExceptMsg") + exception.message;
}

void CrashTextList::Fill(int languageNumber) {
    // The number is used directly as a column index, and column 0 holds the key, so the check
    // keeps both the key and a column past the end from being taken as a text.
    if (languageNumber < 1 || languageNumber > lang::kNumberLang) return;
    for (const lang::TextRow& row : lang::CrashReporterTexts()) {
        AddCrashText(row.columns[0], row.columns[languageNumber]);
    }
}

}  // namespace corvane::crash
