// A run under code page 932, without the window: double-byte characters give their lead byte only.
#include "RunOverStandIn.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The code page is read once, on first use: set the locale before anything asks for it.
const bool japaneseLocale = [] {
#ifdef _WIN32
    _putenv_s("LC_ALL", "ja_JP.UTF-8");
#else
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
#endif
    return true;
}();

} // namespace

TEST(RunCodePage932, WritesLeadBytesAndBestFits) {
    ASSERT_TRUE(japaneseLocale);
    ASSERT_EQ(quillmark::convert::systemAnsiCodePage().number(), 932u);
    StandIn server;
    Sql sql(server.port());
    sql.exec("CREATE TABLE t (id int PRIMARY KEY, src ntext NULL, dst varbinary(max) NULL)");
    // A, kanji (93 FA), half-width katakana (B1), e acute (best fit 'e'), alpha (83 BF), a lone
    // surrogate, a pair, U+0000.
    const std::u16string text = u"A\u65E5\uFF71\u00E9\u03B1";
    Bytes source = utf16le<Bytes>(text);
    for (int b : {0x00, 0xDC, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00})
        source.push_back(static_cast<std::uint8_t>(b));
    sql.execWith("INSERT INTO t (id, src) VALUES (1, CAST(? AS ntext))", {source});
    sql.execWith("INSERT INTO t (id, src) VALUES (2, ?)", {std::u16string(u"\u65E5\u672C")});

    Runner runner;
    EXPECT_EQ(runner.run({server.serverName()}), 2);
    EXPECT_EQ(sql.value("SELECT dst FROM t WHERE id = 1"),
              (Bytes{0x41, 0x93, 0xB1, 0x65, 0x83, 0x3F, 0x3F, 0x3F, 0x00}));
    EXPECT_EQ(sql.value("SELECT dst FROM t WHERE id = 2"), (Bytes{0x93, 0x96}));
}
