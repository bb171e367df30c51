// Large values as the layer reads them, shown by whole runs under code page 1252: every
// large-object type as a source, rows of different lengths each with only its own bytes, and values
// far past the 4096 bytes of SQL Server's default TEXTSIZE.
#include "ConversionTables.h"
#include "FilledTable.h"
#include "RunOverStandIn.h"
#include "ServerRequests.h"
#include "run/BatchedRun.h"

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

namespace {

// One batched run over table t, on a connection of its own; the message of what it threw, "" when
// it ran through.
std::string runInBatches(const StandIn& server, std::size_t batch,
                         quillmark::run::BatchedRunReport& report) {
    quillmark::data::Connection connection;
    setLogin(connection, server.serverName(), kDatabase, kLogin, kPassword);
    connection.connect();
    quillmark::run::BatchedRunOptions options;
    options.batch = batch;
    Counting progress;
    try {
        quillmark::run::convertInBatches(connection, {u"t", u"id", u"src", u"dst"},
                                         quillmark::convert::systemAnsiCodePage(), options,
                                         progress, report);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

// Text is read in pieces of the driver's buffer where it is read without a block's buffers: a
// key held as long text (spaces before a number: one integer, distinct texts), shorter and longer
// than a piece and as long as one exactly, of rows read again whole by their key (a source longer
// than a block holds) or read one at a time (without server cursors), finds its own row whole.
TEST(LongTextKeys, EachFindsItsOwnRowWhole) {
    StandIn server;
    Sql sql(server.port());
    sql.exec("CREATE TABLE t (id nvarchar(4000) NOT NULL, src nvarchar(max) NULL, "
             "dst varbinary(max) NULL)");
    const std::vector<std::size_t> lengths = {1, 1022, 1023, 1024, 2046, 2047, 2048, 4000};
    constexpr std::size_t kUnits = 9000;
    for (std::size_t i = 0; i < lengths.size(); ++i)
        sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)",
                     {std::u16string(lengths[i] - 1, u' ') + u"7",
                      std::u16string(kUnits, static_cast<char16_t>(u'a' + i))});
    for (const bool cursors : {true, false}) {
        server.server().setRefuseCursors(!cursors);
        sql.exec("UPDATE t SET dst = NULL");
        quillmark::run::BatchedRunReport report;
        const std::string way = cursors ? "read again by key" : "without cursors";
        EXPECT_EQ(runInBatches(server, 10, report), "") << way;
        EXPECT_EQ(report.written, lengths.size()) << way;
        EXPECT_TRUE(report.unmatched.empty()) << way;
        const auto targets = sql.column("SELECT dst FROM t");
        ASSERT_EQ(targets.size(), lengths.size());
        for (std::size_t i = 0; i < lengths.size(); ++i)
            EXPECT_EQ(targets[i], Bytes(kUnits, static_cast<std::uint8_t>('a' + i)))
                << "the key of " << lengths[i] << " units, " << way;
    }
    server.server().setRefuseCursors(false);
}

// A NULL key held as text is a NULL key however the row is read: in a block's buffers, or one
// row at a time without server cursors.
TEST(TextKeys, ANullKeyIsToldAsOneEitherWay) {
    StandIn server;
    Sql sql(server.port());
    sql.exec("CREATE TABLE t (id nvarchar(20) NULL, src nvarchar(max) NULL, "
             "dst varbinary(max) NULL)");
    sql.exec("INSERT INTO t (id, src) VALUES (N'1', N'a')");
    sql.exec("INSERT INTO t (id, src) VALUES (NULL, N'b')");
    for (const bool cursors : {true, false}) {
        server.server().setRefuseCursors(!cursors);
        quillmark::run::BatchedRunReport report;
        const std::string failure = runInBatches(server, 1, report);
        EXPECT_EQ(failure, "A row has a NULL key; no row can be written by a NULL key")
            << (cursors ? "block fetch" : "without cursors");
        EXPECT_EQ(report.written, 1u) << (cursors ? "block fetch" : "without cursors");
    }
    server.server().setRefuseCursors(false);
}
