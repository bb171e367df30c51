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

// A lead byte whose pair the code page does not map: a byte of the trail range (0x40 on) is taken
// with it as one default character, a byte below the range starts over on its own. Mapped pairs
// at the range's edges, and a lead byte before 0x7F and 0x80, for each double-byte page.
TEST(CodePage, AnUnmappedPairIsOneDefaultCharacterFromTheTrailRangeOn) {
    const struct {
        unsigned codePage;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {932, "\x85\x3f", u"\u30fb?"},     {932, "\x85\x40", u"\u30fb"},
        {932, "\x85\x40\x41", u"\u30fbA"}, {932, "\x85\x7f", u"\u30fb"},
        {932, "\x85\x80", u"\u30fb"},      {932, "\x81\x3f", u"\u30fb?"},
        {932, "\x81\x40", u"\u3000"},      {932, "\x81\x7e", u"\u00d7"},
        {932, "\x81\x7f", u"\u30fb"},      {932, "\x81\x80", u"\u00f7"},
        {936, "\x81\x3f", u"??"},          {936, "\x81\x40", u"\u4e02"},
        {936, "\x81\x7f", u"?"},           {936, "\x81\x7f\x41", u"?A"},
        {949, "\x81\x3f", u"??"},          {949, "\x81\x40", u"?"},
        {949, "\x81\x41", u"\uac02"},      {950, "\x81\x3f", u"??"},
        {950, "\x81\x40", u"\ueeb8"},      {950, "\xa1\x40", u"\u3000"},
        {950, "\xa1\x7f", u"?"},           {950, "\xa1\x80", u"?"},
        {936, "\x81\x80", u"\u4e90"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodePage::load(c.codePage).decode(c.bytes), c.text)
            << c.codePage << " bytes " << std::hex
            << unsigned(static_cast<unsigned char>(c.bytes[0])) << ' '
            << unsigned(static_cast<unsigned char>(c.bytes[1]));
}

// A surrogate pair is one character no table code page holds: one default byte. A half on its own
// is one unit, and the unit after it is converted as itself.
TEST(CodePage, ALoneSurrogateHalfTakesOnlyItself) {
    const struct {
        unsigned codePage;
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {1252, u"\xd800Z", "?Z"},
        {1252, u"Z\xd800", "Z?"},
        {1252, u"\xdc00Z", "?Z"},
        {1252, u"\xdc00\xd800Z", "??Z"},
        {1252, u"\xd800\xd800\xdc00Z", "??Z"},
        {1252, u"\xd83d\xde00Z", "?Z"},
        {1252, u"\xd800\u00e9", "?\xe9"},
        {932, u"\xd800\u65e5", "?\x93\xfa"},
        {936, u"\xdbffZ", "?Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodePage::load(c.codePage).encode(c.text), c.bytes)
            << c.codePage << " case " << (&c - cases);
}

} // namespace
