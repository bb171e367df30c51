#include "convert/AnsiCodePage.h"

#include <cstdlib>
#include <gtest/gtest.h>

using quillmark::convert::ansiCodePageForLocale;

namespace {

TEST(AnsiCodePage, FollowsTheLocale) {
    const struct {
        const char* locale;
        unsigned codePage;
    } cases[] = {
        {"en_US", 1252},
        {"en_US.UTF-8", 1252},
        {"ja_JP.UTF-8", 932},
        {"ja_JP.eucJP", 932},
        {"zh_TW", 950},
        {"zh_CN.GB18030", 936},
        {"ko_KR.UTF-8", 949},
        {"ru_RU.KOI8-R", 1251},
        {"el_GR", 1253},
        {"th_TH", 874},
        {"vi_VN", 1258},
        {"he_IL", 1255},
        {"ar_EG", 1256},
        {"lt_LT", 1257},
        {"tr_TR", 1254},
        {"pl_PL", 1250},
        {"hi_IN", 65001},
        {"sr_RS@latin", 1250},
        {"sr_RS.UTF-8@latin", 1250},
        {"sr_RS", 1252},
        {"be_BY@latin", 1252},
        {"be_BY", 1251},
        {"uz_UZ@cyrillic", 1251},
        {"de_XX", 1252},
        {"ja", 932},
        {"ja_XX", 932},
        {"zh", 936},
        {"el", 1253},
        {"ru", 1251},
        {"eo", 1252},
        {"C", 1252},
        {"C.UTF-8", 1252},
        {"POSIX", 1252},
        {"", 1252},
        {"xx_YY", 1252},
        {"garbage", 1252},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ansiCodePageForLocale(c.locale), c.codePage) << '"' << c.locale << '"';
}

#ifndef _WIN32 // Windows takes GetACP instead
TEST(AnsiCodePage, TakesLcAllThenLcCtypeThenLang) {
    setenv("LANG", "ja_JP.UTF-8", 1);
    setenv("LC_CTYPE", "ru_RU.UTF-8", 1);
    setenv("LC_ALL", "el_GR.UTF-8", 1);
    EXPECT_EQ(quillmark::convert::ansiCodePageFromEnvironment(), 1253u);
    setenv("LC_ALL", "", 1);
    EXPECT_EQ(quillmark::convert::ansiCodePageFromEnvironment(), 1251u);
    unsetenv("LC_CTYPE");
    EXPECT_EQ(quillmark::convert::ansiCodePageFromEnvironment(), 932u);
    unsetenv("LANG");
    EXPECT_EQ(quillmark::convert::ansiCodePageFromEnvironment(), 1252u);
}
#endif

} // namespace
