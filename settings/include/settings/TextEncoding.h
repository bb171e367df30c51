#pragma once

#include "convert/CodePage.h"

#include <string>
#include <string_view>

namespace quillmark::settings {

// How the settings file's bytes stand for its text: a byte-order mark chooses one of the Unicode
// forms; a file without one is in the ANSI code page.
enum class TextEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

struct DecodedText {
    std::u16string text;
    TextEncoding encoding = TextEncoding::Ansi;
};

// Reads the mark, if any, and decodes the rest; an odd last byte of UTF-16 is dropped.
DecodedText decodeText(std::string_view bytes, const convert::CodePage& ansi);

// The text in the encoding, with its byte-order mark (none for ANSI).
std::string encodeText(std::u16string_view text, TextEncoding encoding,
                       const convert::CodePage& ansi);

} // namespace quillmark::settings
