// Large values as the layer reads them, shown by whole runs under code page 1252: every
// large-object type as a source, rows of different lengths each with only its own bytes, and values
// far past the 4096 bytes of SQL Server's default TEXTSIZE.
#include "ConversionTables.h"
#include "FilledTable.h"
#include "RunOverStandIn.h"
#include "ServerRequests.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class LargeObjects : public ConversionTables {
  protected:
    Runner runner;

    // What the run over `table` threw, "" when it ran through.
    std::string run(const std::string& table) {
        Login l{server.serverName()};
        l.table = u16(table);
        return runner.failure(l);
    }
};

} // namespace

TEST_F(LargeObjects, EveryLargeObjectTypeIsASource) {
    struct Case {
        std::string type;
        std::u16string text;        // stored as text, for the character types
        std::optional<Bytes> bytes; // stored as bytes, for the binary ones
        std::optional<Bytes> expected;
    };
    const std::vector<Case> cases = {
        {"nvarchar(max)",
         u"Hi\u00E9\U0001F600\u65E5",
         {},
         bytes({0x48, 0x69, 0xE9, 0x3F, 0x3F, 0x3F})},
        {"ntext", u"Hi\u00E9\U0001F600\u65E5", {}, bytes({0x48, 0x69, 0xE9, 0x3F, 0x3F, 0x3F})},
        {"varbinary(max)", {}, utf16le<Bytes>(u"Hi\u00E9"), bytes({0x48, 0x69, 0xE9})},
        {"image", {}, utf16le<Bytes>(u"Hi\u00E9"), bytes({0x48, 0x69, 0xE9})},
        // Single-byte text is taken as it is stored: "AB" is the one unit U+4241.
        {"varchar(max)", u"AB", {}, bytes({0x3F})},
        {"text", u"ABC", {}, bytes({0x3F})},
    };
    for (const auto& c : cases) {
        const std::string table = "t_" + c.type.substr(0, c.type.find('('));
        makeTable(table, c.type);
        if (c.bytes)
            addRow(table, 1, c.bytes);
        else
            addText(table, 1, c.text);
        EXPECT_EQ(run(table), "") << c.type;
        EXPECT_EQ(target(table, 1), c.expected) << c.type;
    }
}

TEST_F(LargeObjects, RowsOfDifferentLengthsGetOnlyTheirOwnBytes) {
    makeTable("t");
    addText("t", 1, std::u16string(300, u'x'));
    addText("t", 2, u"ab");
    addText("t", 3, std::u16string(5000, u'y'));
    addText("t", 4, u"c");
    EXPECT_EQ(run("t"), "");
    EXPECT_EQ(target("t", 1), Bytes(300, 'x'));
    EXPECT_EQ(target("t", 2), bytes({'a', 'b'}));
    EXPECT_EQ(target("t", 3), Bytes(5000, 'y'));
    EXPECT_EQ(target("t", 4), bytes({'c'}));
}

// SQL Server cuts a SELECT's large values to the session's TEXTSIZE, 4096 bytes unless the client
// sets more; the run's sessions set more, so long values are narrowed whole on either path.
class LargeValuesPastTextSize : public testing::TestWithParam<bool> {};

TEST_P(LargeValuesPastTextSize, AreNarrowedWhole) {
    const bool withoutCursors = GetParam();
    StandIn server;
    server.server().setRefuseCursors(withoutCursors);
    Sql sql(server.port());
    sql.exec(
        "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    // Just over the default, then 3 MB; letters with an accented one now and then, so a cut or a
    // shifted part shows.
    const std::vector<std::size_t> lengths = {2049, 3 * 1024 * 1024 / 2};
    std::vector<Bytes> expected;
    for (std::size_t row = 0; row < lengths.size(); ++row) {
        std::u16string text(lengths[row], u'\0');
        Bytes narrowed(lengths[row]);
        for (std::size_t i = 0; i < text.size(); ++i) {
            text[i] = i % 7 == 0 ? u'\u00E9' : static_cast<char16_t>(u'a' + (row + i) % 26);
            narrowed[i] =
                static_cast<std::uint8_t>(text[i]); // code page 1252 keeps both as they are
        }
        sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)", {static_cast<int>(row + 1), text});
        expected.push_back(std::move(narrowed));
    }

    Runner runner;
    EXPECT_EQ(runner.run({server.serverName()}), 2);
    for (std::size_t row = 0; row < expected.size(); ++row) {
        const auto written = sql.value("SELECT dst FROM t WHERE id = " + std::to_string(row + 1));
        ASSERT_TRUE(written) << "row " << row + 1;
        EXPECT_EQ(written->size(), expected[row].size()) << "row " << row + 1;
        EXPECT_TRUE(*written == expected[row]) << "row " << row + 1;
    }
    // The path taken, and every session (the test's own and the run's) lifted the limit.
    EXPECT_EQ(countRequests(server, "sp_cursoropen", kSelect), 1); // tried first either way
    EXPECT_EQ(countRequests(server, "", kSelect), withoutCursors ? 1 : 0);
    EXPECT_EQ(countRequests(server, "", "SET TEXTSIZE 2147483647"),
              static_cast<int>(server.server().logins().size()));
    EXPECT_EQ(server.server().logins().size(), withoutCursors ? 3u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Paths, LargeValuesPastTextSize, testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "WithoutCursors" : "ThroughTheServerCursor");
});
