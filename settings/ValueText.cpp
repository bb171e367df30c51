#include "settings/ValueText.h"

#include <array>
#include <limits>
#include <string>

namespace quillmark::settings {

namespace {

constexpr std::array<std::u16string_view, 3> kTrueValues = {u"TRUE", u"YES", u"Y"};
constexpr std::array<std::u16string_view, 3> kFalseValues = {u"FALSE", u"NO", u"N"};

bool equalsIgnoringCase(std::u16string_view text, std::u16string_view upper) {
    if (text.size() != upper.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i] >= u'a' && text[i] <= u'z' ? char16_t(text[i] - u'a' + u'A') : text[i];
        if (c != upper[i])
            return false;
    }
    return true;
}

bool isAny(std::u16string_view text, const std::array<std::u16string_view, 3>& values) {
    for (std::u16string_view v : values)
        if (equalsIgnoringCase(text, v))
            return true;
    return false;
}

} // namespace

std::optional<int> parseInteger(std::u16string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    long long value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

std::u16string integerText(int value) { return widen(std::to_string(value)); }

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

std::u16string widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

} // namespace quillmark::settings
