#include "settings/TextEncoding.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace quillmark::settings {
namespace {

using namespace std::string_literals;

struct EncodingCase {
    const char* name;
    unsigned ansi;
    std::string bytes;
    std::u16string text;
    TextEncoding encoding;
    friend void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }
};

class Encodings : public testing::TestWithParam<EncodingCase> {};

TEST_P(Encodings, DecodeAndEncodeBackTheSameBytes) {
    const EncodingCase& c = GetParam();
    convert::CodePage ansi = convert::CodePage::load(c.ansi);
    DecodedText decoded = decodeText(c.bytes, ansi);
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.encoding, c.encoding);
    EXPECT_EQ(encodeText(decoded.text, decoded.encoding, ansi), c.bytes);
}

const EncodingCase kEncodings[] = {
    {"Utf8Mark", 932, "\xEF\xBB\xBFk=Z\xC3\xBCrich \xE6\x97\xA5"s, u"k=Zürich 日",
     TextEncoding::Utf8},
    {"Utf16LEMark", 1252, "\xFF\xFEk\0=\0\xFC\0\xE5\x65"s, u"k=ü日", TextEncoding::Utf16LE},
    {"Utf16BEMark", 1252, "\xFE\xFF\0k\0=\0\xFC\x65\xE5"s, u"k=ü日", TextEncoding::Utf16BE},
    {"Ansi1252", 1252, "k=Z\xFCrich \x80"s, u"k=Zürich €", TextEncoding::Ansi},
    {"Ansi932", 932, "k=\x93\xFA\x96\x7B\xB1"s, u"k=日本ｱ", TextEncoding::Ansi},
    {"MarkOnly", 1252, "\xEF\xBB\xBF"s, u"", TextEncoding::Utf8},
};

INSTANTIATE_TEST_SUITE_P(TextEncoding, Encodings, testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextEncoding, OddLastByteOfUtf16IsDropped) {
    EXPECT_EQ(decodeText("\xFF\xFEk\0="s, convert::CodePage::load(1252)).text, u"k");
}

TEST(TextEncoding, AnsiWritesWhatTheCodePageCanHold) {
    // Text typed in the window may hold characters the code page lacks: they take its best fit.
    EXPECT_EQ(encodeText(u"Ā日", TextEncoding::Ansi, convert::CodePage::load(1252)), "A?");
}

} // namespace
} // namespace quillmark::settings
