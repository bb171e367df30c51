#pragma once

#include <string>
#include <string_view>

namespace quillmark::text {

constexpr bool isHighSurrogate(char16_t u) {
    return u >= 0xd800 && u <= 0xdbff;
}
constexpr bool isLowSurrogate(char16_t u) {
    return u >= 0xdc00 && u <= 0xdfff;
}

// UTF-16 to UTF-8; a lone surrogate half becomes U+FFFD.
std::string toUtf8(std::u16string_view text);
// UTF-8 to UTF-16; each maximal ill-formed part becomes one U+FFFD, as Windows does.
std::u16string fromUtf8(std::string_view bytes);

} // namespace quillmark::text
