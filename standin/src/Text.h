#pragma once

#include <string>
#include <string_view>

namespace standin {

std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);
// Names and character data compare without regard to letter case (the collation is _CI_).
char16_t foldCase(char16_t c);
bool equalsNoCase(std::u16string_view a, std::u16string_view b);
std::u16string foldedKey(std::u16string_view s);

// UTF-16LE bytes as stored in nvarchar columns, and back.
std::string utf16Bytes(std::u16string_view s);
std::u16string fromUtf16Bytes(std::string_view bytes);
// varchar data is one byte per character (code page 1252's Latin-1 range); others become '?'.
std::string narrowBytes(std::u16string_view s);
std::u16string widenBytes(std::string_view bytes);

} // namespace standin
