// What a run writes, without the window, over the real driver against the stand-in, under code page
// 1252: each unit's first byte for every kind of value, awkward names, shared keys. How the layer
// reads each large-object type and size is in tests/data.
#include "ConversionTables.h"
#include "RunOverStandIn.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class RunConversion : public ConversionTables {
  protected:
    Runner runner;

    // What the run threw, "" when it ran through.
    std::string run(const std::string& table, const std::u16string& source = u"src",
                    const std::u16string& target = u"dst") {
        Login l{server.serverName()};
        l.table = u16(table);
        l.source = source;
        l.target = target;
        return runner.failure(l);
    }
};

} // namespace

// The source's bytes as stored, for the Unicode large objects as well as for the binary one.
TEST_F(RunConversion, WritesEachUnitsFirstByteForEveryKindOfValue) {
    struct Case {
        int id;
        std::optional<Bytes> source;
        std::optional<Bytes> expected;
        // Where nvarchar and ntext differ: they take an odd last byte as a whole unit with a zero
        // byte (SQL Server stores 0x41 as 0x4100), so the source has one more unit there.
        std::optional<std::optional<Bytes>> expectedAsText = std::nullopt;
    };
    const std::vector<Case> cases = {
        {1, utf16le<Bytes>(u"AB"), bytes({0x41, 0x42})},
        {2, utf16le<Bytes>(u"\u00E9\u20AC\u0100\u03B1\u221E"),
         bytes({0xE9, 0x80, 0x41, 0x61, 0x38})},                   // best fit
        {3, utf16le<Bytes>(u"\U0001F600"), bytes({0x3F, 0x3F})},   // surrogate pair
        {4, bytes({0x00, 0xD8, 0x41, 0x00}), bytes({0x3F, 0x41})}, // lone surrogate
        {5, bytes({0x41, 0x00, 0x00, 0x00, 0x42, 0x00}),
         bytes({0x41, 0x00, 0x42})},                                        // U+0000 inside
        {6, bytes({0x41, 0x00, 0x42}), bytes({0x41}), bytes({0x41, 0x42})}, // odd length
        {7, bytes({}), std::nullopt},                                       // zero bytes
        {8, bytes({0x41}), std::nullopt, bytes({0x41})},                    // one byte
        {9, std::nullopt, std::nullopt},                                    // NULL: skipped
        {10, bytes({0xFF, 0xFE, 0x41, 0x00}), bytes({0x3F, 0x41})},         // no BOM handling
    };
    for (const std::string type : {"nvarchar(max)", "ntext", "varbinary(max)"}) {
        const std::string table = "t_" + type.substr(0, type.find('('));
        makeTable(table, type);
        for (const auto& c : cases)
            sql.execWith("INSERT INTO " + table + " (id, src) VALUES (?, CONVERT(" + type + ", ?))",
                         {c.id, c.source});
        // The NULL row is left alone even when its target holds something.
        sql.execWith("UPDATE " + table + " SET dst = ? WHERE id = 9", {bytes({0x01})});

        Login l{server.serverName()};
        l.table = u16(table);
        EXPECT_EQ(runner.run(l), 9) << type;
        for (const auto& c : cases) {
            const bool asText = type != "varbinary(max)" && c.expectedAsText;
            EXPECT_EQ(target(table, c.id), c.id == 9 ? bytes({0x01})
                                           : asText  ? *c.expectedAsText
                                                     : c.expected)
                << type << " row " << c.id;
        }
    }
}

TEST_F(RunConversion, NamesWithClosingBracketsAndDotsAreOneIdentifierEach) {
    sql.exec(
        "CREATE TABLE [we]]ird.table] ([i]]d] int PRIMARY KEY, [s]]rc] nvarchar(max) NULL, [d]]st] "
        "varbinary(max) NULL)");
    sql.execWith("INSERT INTO [we]]ird.table] ([i]]d], [s]]rc]) VALUES (?, ?)",
                 {7, std::u16string(u"ok")});
    Login l{server.serverName()};
    l.table = u"we]ird.table";
    l.key = u"i]d";
    l.source = u"s]rc";
    l.target = u"d]st";
    EXPECT_EQ(runner.failure(l), "");
    EXPECT_EQ(sql.value("SELECT [d]]st] FROM [we]]ird.table] WHERE [i]]d] = 7"), bytes({'o', 'k'}));
}

TEST_F(RunConversion, SourceAndTargetMayBeTheSameColumn) {
    makeTable("t", "varbinary(max)");
    addRow("t", 1, utf16le<Bytes>(u"abc"));
    addRow("t", 2, utf16le<Bytes>(u"\u00E9"));
    EXPECT_EQ(run("t", u"src", u"src"), "");
    EXPECT_EQ(target("t", 1, "src"), bytes({'a', 'b', 'c'}));
    EXPECT_EQ(target("t", 2, "src"), bytes({0xE9}));
}

TEST_F(RunConversion, AKeyMatchingNoRowOrSeveralRowsIsCountedWithoutError) {
    sql.exec("CREATE TABLE s (id int NULL, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    sql.execWith("INSERT INTO s (id, src) VALUES (?, ?)", {1, std::u16string(u"a")});
    sql.execWith("INSERT INTO s (id, src) VALUES (?, ?)", {1, std::u16string(u"b")});
    Login l{server.serverName()};
    l.table = u"s";
    EXPECT_EQ(runner.run(l), 2);
    // Both rows share the key: the second UPDATE wrote both.
    const auto written = sql.column("SELECT dst FROM s");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], bytes({'b'}));
    EXPECT_EQ(written[1], bytes({'b'}));
}
