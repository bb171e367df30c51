#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

// Small helpers for the ASCII parts of text: names the program or the user types, numbers, blanks.
namespace quillmark::text {

// Names typed by users that Windows compares without regard to letter case, such as "(local)";
// only A-Z and a-z are folded, as every other code unit means itself.
constexpr char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

constexpr bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

// The program's own names and numbers, which are ASCII, as UTF-16.
inline std::u16string widen(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// `text` between `open` and `close`, each `close` in it doubled: how ODBC connection strings brace
// a value ({}) and SQL Server delimits a name ([]).
inline std::u16string enclosed(std::u16string_view text, char16_t open, char16_t close) {
    std::u16string out(1, open);
    for (char16_t c : text) {
        out += c;
        if (c == close)
            out += close;
    }
    out += close;
    return out;
}

// What counts as a blank differs by where the text comes from; each caller names its own.
inline constexpr auto isSpace = [](auto c) { return c == ' '; };
inline constexpr auto isSpaceOrTab = [](auto c) { return c == ' ' || c == '\t'; };
inline constexpr auto isSpaceOrControl = [](char16_t c) { return c <= u' '; };

template <typename Char, typename IsBlank>
constexpr std::basic_string_view<Char> trimStart(std::basic_string_view<Char> s, IsBlank isBlank) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    return s.substr(i);
}

template <typename Char, typename IsBlank>
constexpr std::basic_string_view<Char> trimEnd(std::basic_string_view<Char> s, IsBlank isBlank) {
    std::size_t n = s.size();
    while (n > 0 && isBlank(s[n - 1]))
        --n;
    return s.substr(0, n);
}

template <typename Char, typename IsBlank>
constexpr std::basic_string_view<Char> trim(std::basic_string_view<Char> s, IsBlank isBlank) {
    return trimEnd(trimStart(s, isBlank), isBlank);
}

// A decimal number as std::from_chars reads one: ASCII digits, a leading '-' only for a signed
// type, nothing else before or after, and a value that fits `Number`.
template <std::integral Number> std::optional<Number> parseDecimal(std::u16string_view text) {
    std::string ascii(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] > 0x7f)
            return std::nullopt;
        ascii[i] = static_cast<char>(text[i]);
    }
    Number value{};
    const char* end = ascii.data() + ascii.size();
    const auto [stop, error] = std::from_chars(ascii.data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// The same with a '+' allowed before the digits, as people write numbers by hand.
template <std::signed_integral Number>
std::optional<Number> parseDecimalWithSign(std::u16string_view text) {
    if (text.starts_with(u'+')) {
        text.remove_prefix(1);
        if (text.starts_with(u'-'))
            return std::nullopt;
    }
    return parseDecimal<Number>(text);
}

} // namespace quillmark::text
