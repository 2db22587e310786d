// The text tables of the program's windows and dialogs.
#pragma once

#include <span>

#include "lang/language.h"

namespace corvane::lang {

std::span<const TextRow> MainWindowTexts();
std::span<const TextRow> ConfigWindowTexts();
std::span<const TextRow> LoginWindowTexts();
std::span<const TextRow> ProgressWindowTexts();
std::span<const TextRow> InsertIpWindowTexts();
std::span<const TextRow> BusCheckWindowTexts();
// The searches' own texts, beside the main window's.
std::span<const TextRow> SearchTexts();

// The crash reporter's texts, in the order in which the data module adds them.
std::span<const TextRow> CrashReporterTexts();

// The texts that the program's own dialogs show in place of Qt's English
// (message boxes, window menus, the edit menu). English has none: Qt's own
// texts are used, so a row carries only the other three languages.
struct SkinTextRow {
    const char* key;
    const char* portuguese;
    const char* spanish;
    const char* french;
};
std::span<const SkinTextRow> SkinTexts();

}  // namespace corvane::lang
