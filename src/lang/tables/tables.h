// The text tables of the program's windows.
#pragma once

#include <span>

#include "lang/language.h"

namespace corvane::lang {

std::span<const TextRow> MainWindowTexts();

}  // namespace corvane::lang
