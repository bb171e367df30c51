#include "settings/ValueText.h"

#include "text/AsciiText.h"

#include <array>
#include <string>

namespace quillmark::settings {

namespace {

constexpr std::array<std::u16string_view, 3> kTrueValues = {u"TRUE", u"YES", u"Y"};
constexpr std::array<std::u16string_view, 3> kFalseValues = {u"FALSE", u"NO", u"N"};

bool isAny(std::u16string_view text, const std::array<std::u16string_view, 3>& values) {
    for (std::u16string_view v : values)
        if (text::equalsIgnoringAsciiCase(text, v))
            return true;
    return false;
}

} // namespace

std::optional<int> parseInteger(std::u16string_view text) {
    return text::parseDecimalWithSign<int>(text);
}

std::u16string integerText(int value) {
    return text::widen(std::to_string(value));
}

std::optional<bool> parseBoolean(std::u16string_view text) {
    if (isAny(text, kTrueValues))
        return true;
    if (isAny(text, kFalseValues))
        return false;
    if (auto number = parseInteger(text))
        return *number != 0;
    return std::nullopt;
}

std::u16string booleanText(bool value) {
    return std::u16string(value ? kTrueValues.front() : kFalseValues.front());
}

} // namespace quillmark::settings
