#pragma once

#include <string>
#include <string_view>

namespace quillmark::data {

// Overwrites the text before it is freed, so a password doesn't linger in freed memory.
void wipe(std::u16string& text) noexcept;

// The text without the "[vendor][driver]..." groups ODBC puts before a message.
std::u16string_view withoutPrefixes(std::u16string_view message);

} // namespace quillmark::data
