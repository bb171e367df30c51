#pragma once

#include <cstdint>
#include <string_view>

namespace quillmark::data {

// The text of a value, parsed as a signed 32-bit integer the way a user would write it: optional
// spaces around, an optional sign, decimal digits, and (for decimal numbers) only zeros after a
// point. Anything else fails with FieldError "'<text>' is not a valid integer value".
std::int32_t parseInteger(std::u16string_view text);

// Throws FieldError "'<text>' is not a valid integer value".
[[noreturn]] void notAnInteger(std::u16string_view text);

} // namespace quillmark::data
