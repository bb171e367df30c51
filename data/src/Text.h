#pragma once

#include <string>
#include <string_view>

namespace quillmark::data {

// UTF-16 to UTF-8 for messages; a lone surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);

// Overwrites the text before it is freed, so a password doesn't linger in freed memory.
void wipe(std::u16string& text) noexcept;

// The text without the "[vendor][driver]..." groups ODBC puts before a message.
std::u16string_view withoutPrefixes(std::u16string_view message);

} // namespace quillmark::data
