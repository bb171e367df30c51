#include "convert/CodePage.h"

#include <gtest/gtest.h>
#include <stdexcept>

using quillmark::convert::CodePage;

namespace {

const unsigned kAnsiCodePages[] = {874,  932,  936,  949,  950,  1250, 1251, 1252,
                                   1253, 1254, 1255, 1256, 1257, 1258, 65001};

TEST(CodePage, OnlyAnsiCodePagesLoad) {
    for (unsigned n : kAnsiCodePages)
        EXPECT_EQ(CodePage::load(n).number(), n);
    EXPECT_THROW(CodePage::load(437), std::invalid_argument);
    EXPECT_THROW(CodePage::load(0), std::invalid_argument);
}

TEST(CodePage, EncodesWholeCharacters) {
    EXPECT_EQ(CodePage::load(932).encode(u"A日ｱ"), "A\x93\xfa\xb1");
    EXPECT_EQ(CodePage::load(1252).encode(u"caf\u00e9 \uff21\u221e"), "caf\xe9 A8");
    // A pair stands for one character: one default byte in a table code page, four in UTF-8.
    EXPECT_EQ(CodePage::load(1252).encode(u"\U0001F600"), "?");
    EXPECT_EQ(CodePage::load(65001).encode(u"\U0001F600\u00e9"), "\xf0\x9f\x98\x80\xc3\xa9");
    EXPECT_EQ(CodePage::load(65001).encode(u"\xd800"), "\xef\xbf\xbd");
}

TEST(CodePage, DecodesLeadAndTrailBytes) {
    EXPECT_EQ(CodePage::load(932).decode("A\x93\xfa\xb1"), u"A日ｱ");
    EXPECT_EQ(CodePage::load(949).decode("\xc7\xd1"), u"한");
    EXPECT_EQ(CodePage::load(1251).decode("\xc0\xff"), u"\u0410\u044f");
    EXPECT_EQ(CodePage::load(1252).decode("\x80"), u"\u20ac");
    // A lead byte with nothing after it, and an undefined pair, give the default character.
    EXPECT_EQ(CodePage::load(932).decode("a\x93"), u"a\u30fb");
    EXPECT_EQ(CodePage::load(936).decode("\x81\x20"), u"? ");
}

TEST(CodePage, DecodesUtf8AndReplacesWhatIsIllFormed) {
    const CodePage utf8 = CodePage::load(65001);
    EXPECT_EQ(utf8.decode("\xf0\x9f\x98\x80\xc3\xa9"), u"\U0001F600\u00e9");
    EXPECT_EQ(utf8.decode("a\xc3"), u"a\ufffd");
    EXPECT_EQ(utf8.decode("\xed\xa0\x80"), u"\ufffd\ufffd\ufffd"); // an encoded surrogate
    EXPECT_EQ(utf8.decode("\xe2\x82x"), u"\ufffdx");
}

TEST(CodePage, DecodingWhatEncodingGaveKeepsTheText) {
    // decode(encode(decode(b))) == decode(b) for every byte and every lead/trail pair: the two
    // directions agree wherever the code page holds the character.
    for (unsigned n : kAnsiCodePages) {
        if (n == 65001)
            continue;
        const CodePage cp = CodePage::load(n);
        for (unsigned first = 0; first < 256; ++first) {
            for (unsigned second = 0; second < 256; ++second) {
                std::string bytes{char(first), char(second)};
                std::u16string text = cp.decode(bytes);
                ASSERT_EQ(cp.decode(cp.encode(text)), text) << n << ' ' << first << ' ' << second;
            }
        }
    }
}

} // namespace
