// Runs through the window over the real driver against the stand-in, under code page 1252.
#include "RunSupport.h"

#include <gtest/gtest.h>

using namespace runtest;

namespace {

std::optional<Bytes> bytes(std::initializer_list<int> list) {
    Bytes out;
    for (int b : list)
        out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

class RunConversion : public testing::Test {
  protected:
    StandIn server;
    Sql sql{server.server.port()};
    RunWindow window;

    void makeTable(const std::string& table, const std::string& sourceType = "nvarchar(max)",
                   const std::string& targetType = "varbinary(max)") {
        sql.exec("CREATE TABLE " + table + " (id int PRIMARY KEY, src " + sourceType +
                 " NULL, dst " + targetType + " NULL)");
    }
    void addRow(const std::string& table, int id, const std::optional<Bytes>& source) {
        sql.execWith("INSERT INTO " + table + " (id, src) VALUES (?, ?)", {id, source});
    }
    void addText(const std::string& table, int id, const std::u16string& source) {
        sql.execWith("INSERT INTO " + table + " (id, src) VALUES (?, ?)", {id, source});
    }
    std::optional<Bytes> target(const std::string& table, int id,
                                const std::string& column = "dst") {
        return sql.value("SELECT " + column + " FROM " + table +
                         " WHERE id = " + std::to_string(id));
    }
    void run(const QString& table, const QString& source = "src", const QString& target = "dst") {
        window.fill(server, table, "id", source, target);
        window.start();
    }
};

} // namespace

// The source's bytes as stored, for the Unicode large objects as well as for the binary one.
TEST_F(RunConversion, WritesEachUnitsFirstByteUnderCodePage1252) {
    struct Case {
        int id;
        std::optional<Bytes> source;
        std::optional<Bytes> expected;
        // Where nvarchar and ntext differ: they take an odd last byte as a whole unit with a zero
        // byte (SQL Server stores 0x41 as 0x4100), so the source has one more unit there.
        std::optional<std::optional<Bytes>> expectedAsText = std::nullopt;
    };
    const std::vector<Case> cases = {
        {1, utf16le(u"AB"), bytes({0x41, 0x42})},
        {2, utf16le(u"\u00E9\u20AC\u0100\u03B1\u221E"),
         bytes({0xE9, 0x80, 0x41, 0x61, 0x38})},                   // best fit
        {3, utf16le(u"\U0001F600"), bytes({0x3F, 0x3F})},          // surrogate pair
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

        run(QString::fromStdString(table));

        EXPECT_TRUE(window.boxes.empty()) << type;
        EXPECT_EQ(window.status(), "Processed 9 items...") << type;
        for (const auto& c : cases) {
            const bool asText = type != "varbinary(max)" && c.expectedAsText;
            EXPECT_EQ(target(table, c.id), c.id == 9 ? bytes({0x01})
                                           : asText  ? *c.expectedAsText
                                                     : c.expected)
                << type << " row " << c.id;
        }
        EXPECT_EQ(window.form.btnStart->text(), "&Start");
        EXPECT_EQ(window.form.btnStart->Tag, 0);
        EXPECT_TRUE(window.form.btnClose->isEnabled());
    }
}

TEST_F(RunConversion, EveryLargeObjectTypeIsASource) {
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
        {"varbinary(max)", {}, utf16le(u"Hi\u00E9"), bytes({0x48, 0x69, 0xE9})},
        {"image", {}, utf16le(u"Hi\u00E9"), bytes({0x48, 0x69, 0xE9})},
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
        run(QString::fromStdString(table));
        EXPECT_TRUE(window.boxes.empty())
            << c.type << (window.boxes.empty() ? "" : window.boxes[0].text.toStdString());
        EXPECT_EQ(target(table, 1), c.expected) << c.type;
        window.boxes.clear();
    }
}

TEST_F(RunConversion, RowsOfDifferentLengthsGetOnlyTheirOwnBytes) {
    makeTable("t");
    addText("t", 1, std::u16string(300, u'x'));
    addText("t", 2, u"ab");
    addText("t", 3, std::u16string(5000, u'y'));
    addText("t", 4, u"c");
    run("t");
    EXPECT_EQ(target("t", 1), Bytes(300, 'x'));
    EXPECT_EQ(target("t", 2), bytes({'a', 'b'}));
    EXPECT_EQ(target("t", 3), Bytes(5000, 'y'));
    EXPECT_EQ(target("t", 4), bytes({'c'}));
}

TEST_F(RunConversion, AnEmptyTableShowsTheConnectionNotice) {
    makeTable("t");
    run("t");
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(window.status(), "Connected to database...");
}

TEST_F(RunConversion, StopWritesAndCountsTheRowInProgressThenEndsQuietly) {
    makeTable("t");
    for (int id = 1; id <= 20; ++id)
        addText("t", id, u"z");
    window.fill(server, "t", "id", "src", "dst");
    bool hourglass = true;
    window.start([&](RunWindow& w) {
        hourglass = hourglass && QApplication::overrideCursor() &&
                    QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        EXPECT_EQ(w.form.btnStart->text(), "&Stop");
        EXPECT_FALSE(w.form.btnClose->isEnabled());
        if (w.status() == "Processed 3 items...")
            w.form.btnStart->click();
    });
    EXPECT_TRUE(hourglass);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(window.status(), "Processed 3 items...");
    EXPECT_EQ(window.form.btnStart->text(), "&Start");
    for (int id = 1; id <= 20; ++id)
        EXPECT_EQ(target("t", id), id <= 3 ? bytes({'z'}) : std::nullopt) << "row " << id;
}

TEST_F(RunConversion, ASecondRunStartsFromTheFirstRow) {
    makeTable("t");
    for (int id = 1; id <= 6; ++id)
        addText("t", id, u"q");
    window.fill(server, "t", "id", "src", "dst");
    window.start([](RunWindow& w) {
        if (w.status() == "Processed 2 items...")
            w.form.btnStart->click();
    });
    ASSERT_EQ(window.status(), "Processed 2 items...");
    sql.exec("UPDATE t SET dst = NULL");

    window.start();
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(window.status(), "Processed 6 items...");
    for (int id = 1; id <= 6; ++id)
        EXPECT_EQ(target("t", id), bytes({'q'})) << "row " << id;
}

TEST_F(RunConversion, NamesWithClosingBracketsAndDotsAreOneIdentifierEach) {
    sql.exec(
        "CREATE TABLE [we]]ird.table] ([i]]d] int PRIMARY KEY, [s]]rc] nvarchar(max) NULL, [d]]st] "
        "varbinary(max) NULL)");
    sql.execWith("INSERT INTO [we]]ird.table] ([i]]d], [s]]rc]) VALUES (?, ?)",
                 {7, std::u16string(u"ok")});
    window.fill(server, "we]ird.table", "i]d", "s]rc", "d]st");
    window.start();
    EXPECT_TRUE(window.boxes.empty())
        << (window.boxes.empty() ? "" : window.boxes[0].text.toStdString());
    EXPECT_EQ(sql.value("SELECT [d]]st] FROM [we]]ird.table] WHERE [i]]d] = 7"), bytes({'o', 'k'}));
}

TEST_F(RunConversion, SourceAndTargetMayBeTheSameColumn) {
    makeTable("t", "varbinary(max)");
    addRow("t", 1, utf16le(u"abc"));
    addRow("t", 2, utf16le(u"\u00E9"));
    run("t", "src", "src");
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(target("t", 1, "src"), bytes({'a', 'b', 'c'}));
    EXPECT_EQ(target("t", 2, "src"), bytes({0xE9}));
}

TEST_F(RunConversion, AKeyMatchingNoRowOrSeveralRowsIsCountedWithoutError) {
    sql.exec("CREATE TABLE s (id int NULL, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    sql.execWith("INSERT INTO s (id, src) VALUES (?, ?)", {1, std::u16string(u"a")});
    sql.execWith("INSERT INTO s (id, src) VALUES (?, ?)", {1, std::u16string(u"b")});
    run("s");
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(window.status(), "Processed 2 items...");
    // Both rows share the key: the second UPDATE wrote both.
    const auto written = sql.column("SELECT dst FROM s");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], bytes({'b'}));
    EXPECT_EQ(written[1], bytes({'b'}));
}
