#include "IntegerText.h"

#include "data/DataError.h"
#include "text/AsciiText.h"
#include "text/Utf8.h"

namespace quillmark::data {

void notAnInteger(std::u16string_view text) {
    throw FieldError("'" + text::toUtf8(text) + "' is not a valid integer value");
}

std::int32_t parseInteger(std::u16string_view text) {
    std::u16string_view rest = text::trim(text, text::isSpace);
    // A whole number written with a fraction of zeros, as a decimal column gives one, is that
    // number.
    if (const auto point = rest.find(u'.'); point != std::u16string_view::npos) {
        if (rest.substr(point + 1).find_first_not_of(u'0') != std::u16string_view::npos)
            notAnInteger(text);
        rest = rest.substr(0, point);
    }
    const auto value = text::parseDecimalWithSign<std::int32_t>(rest);
    if (!value)
        notAnInteger(text);
    return *value;
}

} // namespace quillmark::data
