#include "settings/TextEncoding.h"

#include "text/Utf8.h"

namespace quillmark::settings {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEMark = "\xFF\xFE";
constexpr std::string_view kUtf16BEMark = "\xFE\xFF";

std::u16string decodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned a = static_cast<unsigned char>(bytes[2 * i]);
        unsigned b = static_cast<unsigned char>(bytes[2 * i + 1]);
        out[i] = static_cast<char16_t>(bigEndian ? a << 8 | b : b << 8 | a);
    }
    return out;
}

std::string encodeUtf16(std::u16string_view text, bool bigEndian) {
    std::string out;
    out.reserve(2 * text.size());
    for (char16_t unit : text) {
        char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xff);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    }
    return out;
}

} // namespace

DecodedText decodeText(std::string_view bytes, const convert::CodePage& ansi) {
    if (bytes.starts_with(kUtf8Mark))
        return {text::fromUtf8(bytes.substr(kUtf8Mark.size())), TextEncoding::Utf8};
    if (bytes.starts_with(kUtf16LEMark))
        return {decodeUtf16(bytes.substr(kUtf16LEMark.size()), false), TextEncoding::Utf16LE};
    if (bytes.starts_with(kUtf16BEMark))
        return {decodeUtf16(bytes.substr(kUtf16BEMark.size()), true), TextEncoding::Utf16BE};
    return {ansi.decode(bytes), TextEncoding::Ansi};
}

std::string encodeText(std::u16string_view text, TextEncoding encoding,
                       const convert::CodePage& ansi) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return std::string(kUtf8Mark) + text::toUtf8(text);
    case TextEncoding::Utf16LE:
        return std::string(kUtf16LEMark) + encodeUtf16(text, false);
    case TextEncoding::Utf16BE:
        return std::string(kUtf16BEMark) + encodeUtf16(text, true);
    case TextEncoding::Ansi:
        break;
    }
    return ansi.encode(text);
}

} // namespace quillmark::settings
