#include "settings/IniTable.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace quillmark::settings {
namespace {

struct Set {
    std::u16string_view section, key, value;
};

struct RewriteCase {
    const char* name;
    std::u16string_view input;
    std::vector<Set> sets;
    std::u16string_view expected;
    friend void PrintTo(const RewriteCase& c, std::ostream* out) { *out << c.name; }
};

class Rewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(Rewrite, WritesTheTableBack) {
    IniTable table = IniTable::parse(GetParam().input);
    for (const Set& s : GetParam().sets)
        table.set(s.section, s.key, s.value);
    EXPECT_EQ(table.text(), GetParam().expected);
}

const RewriteCase kRewrites[] = {
    {"NothingGivesNothing", u"", {}, u""},
    {"NewSectionAndKeysInOrder",
     u"",
     {{u"frmMain", u"FormVersion", u"0"}, {u"frmMain", u"ShowCmd", u"1"}},
     u"[frmMain]\r\nFormVersion=0\r\nShowCmd=1\r\n\r\n"},
    {"HandEdited",
     u"before any section\r\n; a comment\r\n  [ FRMMAIN ]  \r\n  edtserver_TEXT  =  old  \r\n"
     u"\r\n;edtDB_Text=commented\r\nUnknown = kept\r\n[Other]\r\nx=1\r\n",
     {{u"frmMain", u"edtServer_Text", u" new "}, {u"frmMain", u"edtDB_Text", u"db"}},
     u"[FRMMAIN]\r\nedtserver_TEXT= new "
     u"\r\nUnknown=kept\r\nedtDB_Text=db\r\n\r\n[Other]\r\nx=1\r\n\r\n"},
    {"AnyLineEnd", u"[a]\nk=1\rj=2\r\n\n[b]", {}, u"[a]\r\nk=1\r\nj=2\r\n\r\n[b]\r\n\r\n"},
    {"LineWithoutEqualsIsKeptAndIsNoKey",
     u"[a]\r\nno equals\r\n",
     {{u"a", u"no equals", u"v"}},
     u"[a]\r\nno equals\r\nno equals=v\r\n\r\n"},
    {"ValueKeepsLaterEquals", u"[a]\r\nk = x=y\r\n", {}, u"[a]\r\nk=x=y\r\n\r\n"},
    {"FirstOfEqualNamesIsSet",
     u"[a]\r\nk=1\r\nK=2\r\n[A]\r\nk=3\r\n",
     {{u"a", u"k", u"9"}},
     u"[a]\r\nk=9\r\nK=2\r\n\r\n[A]\r\nk=3\r\n\r\n"},
    {"TabsCountAsBlanks", u"\t[a]\t\r\n\tk\t=\tv\t\r\n", {}, u"[a]\r\nk=v\r\n\r\n"},
    {"NoSectionAtAll", u"k=v\r\n; only this\r\n", {}, u""},
};

INSTANTIATE_TEST_SUITE_P(IniTable, Rewrite, testing::ValuesIn(kRewrites),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniTable, FindsNamesInAnyLetterCaseWithTheBlanksTrimmed) {
    IniTable table = IniTable::parse(u"[FrmMain]\r\n  EDTSERVER_text =  sql01  \r\n");
    ASSERT_NE(table.find(u"frmMain", u"edtServer_Text"), nullptr);
    EXPECT_EQ(*table.find(u"frmMain", u"edtServer_Text"), u"sql01");
    EXPECT_EQ(table.find(u"frmMain", u"edtDB_Text"), nullptr);
    EXPECT_EQ(table.find(u"other", u"edtServer_Text"), nullptr);
}

} // namespace
} // namespace quillmark::settings
