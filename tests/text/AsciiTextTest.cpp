// The ASCII helpers the libraries share: what each reads as a number, a blank, the same name.
#include "text/AsciiText.h"

#include <gtest/gtest.h>

using namespace quillmark::text;

TEST(AsciiText, ParsesDecimalsAsFromCharsDoes) {
    struct Case {
        std::u16string_view text;
        std::optional<int> value;
    };
    for (const Case& c : {Case{u"0", 0},
                          {u"42", 42},
                          {u"-7", -7},
                          {u"007", 7},
                          {u"2147483647", 2147483647},
                          {u"-2147483648", -2147483647 - 1},
                          {u"2147483648", std::nullopt},
                          {u"", std::nullopt},
                          {u"-", std::nullopt},
                          {u"+1", std::nullopt},
                          {u" 1", std::nullopt},
                          {u"1 ", std::nullopt},
                          {u"1.0", std::nullopt},
                          {u"\uff11", std::nullopt},
                          {u"0x10", std::nullopt}})
        EXPECT_EQ(parseDecimal<int>(c.text), c.value) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(parseDecimal<unsigned>(u"-1"), std::nullopt);
    EXPECT_EQ(parseDecimal<unsigned short>(u"65535"), 65535);
    EXPECT_EQ(parseDecimal<unsigned short>(u"65536"), std::nullopt);
    EXPECT_EQ(parseDecimalWithSign<int>(u"+12"), 12);
    EXPECT_EQ(parseDecimalWithSign<int>(u"-12"), -12);
    EXPECT_EQ(parseDecimalWithSign<int>(u"+-12"), std::nullopt);
    EXPECT_EQ(parseDecimalWithSign<int>(u"+"), std::nullopt);
}

TEST(AsciiText, TrimsOnlyWhatTheCallerCallsBlank) {
    EXPECT_EQ(trim(std::u16string_view(u"\t a b \r\n"), isSpaceOrControl), u"a b");
    EXPECT_EQ(trim(std::u16string_view(u"\t a b \r\n"), isSpaceOrTab), u"a b \r\n");
    EXPECT_EQ(trim(std::u16string_view(u"\t a b \t"), isSpace), u"\t a b \t");
    EXPECT_EQ(trim(std::string_view("  x.y  "), isSpace), "x.y");
    EXPECT_EQ(trimStart(std::u16string_view(u"  a  "), isSpace), u"a  ");
    EXPECT_EQ(trimEnd(std::u16string_view(u"  a  "), isSpace), u"  a");
    EXPECT_EQ(trim(std::u16string_view(u" \u00a0 "), isSpaceOrControl), u"\u00a0");
}

TEST(AsciiText, FoldsAsciiLettersAlone) {
    EXPECT_TRUE(equalsIgnoringAsciiCase(u"(Local)", u"(LOCAL)"));
    EXPECT_FALSE(equalsIgnoringAsciiCase(u"\u00e9", u"\u00c9"));
    EXPECT_FALSE(equalsIgnoringAsciiCase(u"ab", u"abc"));
    EXPECT_EQ(widen("frmMain"), u"frmMain");
}

TEST(AsciiText, EnclosesDoublingOnlyTheClosingMark) {
    EXPECT_EQ(enclosed(u"", u'[', u']'), u"[]");
    EXPECT_EQ(enclosed(u"Texts", u'[', u']'), u"[Texts]");
    EXPECT_EQ(enclosed(u"a]b[c", u'[', u']'), u"[a]]b[c]");
    EXPECT_EQ(enclosed(u"]]", u'[', u']'), u"[]]]]]");
    EXPECT_EQ(enclosed(u"x};UID=evil;{", u'{', u'}'), u"{x}};UID=evil;{}");
}
