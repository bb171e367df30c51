#pragma once

#include <string_view>

namespace quillmark::data {

// The text without the "[vendor][driver]..." groups ODBC puts before a message.
std::u16string_view withoutPrefixes(std::u16string_view message);

} // namespace quillmark::data
