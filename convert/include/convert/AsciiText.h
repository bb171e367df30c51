#pragma once

#include <string_view>

namespace quillmark::convert {

// Names typed by users that Windows compares without regard to letter case, such as "(local)";
// only A-Z and a-z are folded, as every other code unit means itself.
constexpr char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; }

constexpr bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

} // namespace quillmark::convert
