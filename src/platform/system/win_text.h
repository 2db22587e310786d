// UTF-8 and the wide strings of the Windows API (Windows builds only).
#pragma once

#include <string>

namespace corvane::platform {

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

}  // namespace corvane::platform
