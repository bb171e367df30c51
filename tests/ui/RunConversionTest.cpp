// Runs through the window over the real driver against the stand-in, under code page 1252: what
// the window shows and does around the rows (what the rows get without it is in tests/run).
#include "ConversionTables.h"
#include "RunSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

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

// The window runs the conversion under the system's code page and shows the count; a NULL source
// is left alone. What each kind of value gets is in tests/run.
TEST_F(RunConversion, WritesEachUnitsFirstByteUnderCodePage1252) {
    makeTable("t");
    addText("t", 1, u"\u20AC\u0100"); // 0x80 in code page 1252 alone, and a best fit
    addRow("t", 2, std::nullopt);
    sql.execWith("UPDATE t SET dst = ? WHERE id = 2", {bytes({0x01})});

    run("t");

    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(window.status(), "Processed 1 items...");
    EXPECT_EQ(target("t", 1), bytes({0x80, 0x41}));
    EXPECT_EQ(target("t", 2), bytes({0x01}));
    EXPECT_EQ(window.form.btnStart->text(), "&Start");
    EXPECT_EQ(window.form.btnStart->Tag, 0);
    EXPECT_TRUE(window.form.btnClose->isEnabled());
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

// Blanks around the server's name do not count, as around the database's.
TEST_F(RunConversion, BlanksAroundTheServerNameDoNotCount) {
    makeTable("t");
    addText("t", 1, u"ab");
    window.fill(server, "t", "id", "src", "dst");
    window.form.edtServer->setText(" \t" + window.form.edtServer->text() + "  ");
    window.form.edtDB->setText(" " + window.form.edtDB->text() + " ");
    window.start();
    EXPECT_TRUE(window.boxes.empty()) << window.boxes.front().text.toStdString();
    EXPECT_EQ(target("t", 1), bytes({'a', 'b'}));
}
