#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmark::settings {

// Values as the settings file spells them.

// A decimal integer with an optional sign that fits an int; anything else is no number.
std::optional<int> parseInteger(std::u16string_view text);
std::u16string integerText(int value);

// TRUE, YES or Y in any letter case is true, FALSE, NO or N false; else a decimal integer, 0 being
// false and any other number true; else no boolean.
std::optional<bool> parseBoolean(std::u16string_view text);
// "TRUE" or "FALSE", the first of each list.
std::u16string booleanText(bool value);

} // namespace quillmark::settings
