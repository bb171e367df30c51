// Runs through the window over the real driver against the stand-in, under code page 1252: what
// the window shows and does around the rows (what the rows get without it is in tests/run).
#include "ConversionTables.h"
#include "RunSupport.h"

#include <gtest/gtest.h>

using namespace runtest;

namespace {

class RunConversion : public ConversionTables {
  protected:
    RunWindow window;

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
