// Conversion between the program's UTF-8 texts and the Windows-1252 bytes
// that converters send and expect (device names, passwords).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::lang {

// Every byte has a form: the five bytes that Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same
// number, as Windows itself converts them.
std::string Cp1252ToUtf8(std::string_view bytes);

// Nothing when the text is not valid UTF-8 or holds a character without a
// Windows-1252 form; the caller tells the user instead of sending a '?'.
std::optional<std::string> Utf8ToCp1252(std::string_view text);

// Whether `text` is valid UTF-8 (a spreadsheet may save in Windows-1252).
bool IsUtf8(std::string_view text);

}  // namespace corvane::lang
