#include "IntegerText.h"

#include "Text.h"
#include "data/DataError.h"

#include <limits>

namespace quillmark::data {

void notAnInteger(std::u16string_view text) {
    throw FieldError("'" + toUtf8(text) + "' is not a valid integer value");
}

std::int32_t parseInteger(std::u16string_view text) {
    std::u16string_view rest = text;
    while (!rest.empty() && rest.front() == u' ')
        rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == u' ')
        rest.remove_suffix(1);
    bool negative = false;
    if (!rest.empty() && (rest.front() == u'-' || rest.front() == u'+')) {
        negative = rest.front() == u'-';
        rest.remove_prefix(1);
    }
    const auto point = rest.find(u'.');
    if (point != std::u16string_view::npos) {
        for (char16_t c : rest.substr(point + 1))
            if (c != u'0')
                notAnInteger(text);
        rest = rest.substr(0, point);
    }
    if (rest.empty())
        notAnInteger(text);
    std::int64_t value = 0;
    for (char16_t c : rest) {
        if (c < u'0' || c > u'9')
            notAnInteger(text);
        value = value * 10 + (c - u'0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            notAnInteger(text);
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        notAnInteger(text);
    return static_cast<std::int32_t>(value);
}

} // namespace quillmark::data
