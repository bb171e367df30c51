#pragma once

#include <string>

namespace quillmark::data {

// Overwrites the text before it is freed, so a password doesn't linger in freed memory.
void wipe(std::u16string& text) noexcept;

} // namespace quillmark::data
