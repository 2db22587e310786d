// The text tables of the program's windows.
#pragma once

#include <span>

#include "lang/language.h"

namespace corvane::lang {

std::span<const TextRow> MainWindowTexts();
std::span<const TextRow> ConfigWindowTexts();
std::span<const TextRow> LoginWindowTexts();
std::span<const TextRow> ProgressWindowTexts();
std::span<const TextRow> InsertIpWindowTexts();

}  // namespace corvane::lang
