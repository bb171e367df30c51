// The program tests/demo/demo_test.sh gives scripts/demo.sh in place of Quillmark: the same window,
// offscreen, where Start is pressed as a newcomer would, and then every row of the demo table is
// checked while the demo server still runs.
#include "OdbcClient.h"
#include "RunSupport.h"
#include "Utf16Le.h"
#include "convert/CodePage.h"
#include "standin/Demo.h"

#include <QApplication>
#include <gtest/gtest.h>

using quillmark::ui::TfrmMain;

namespace demo = standin::demo;

namespace {

using testsupport::utf16le;

TEST(Demo, TheWindowOpensFilledInAndConvertsEveryRow) {
    testsupport::RunWindow window;
    TfrmMain& form = window.form;
    const QString server = form.edtServer->text();
    ASSERT_TRUE(server.startsWith("127.0.0.1,")) << server.toStdString();
    EXPECT_EQ(form.edtDB->text(), demo::kDatabase);
    EXPECT_TRUE(form.rbAuthSQL->isChecked());
    EXPECT_EQ(form.edtLogin->text(), demo::kLogin);
    EXPECT_EQ(form.edtPW->text(), "");
    EXPECT_EQ(form.edtTable->text(), demo::kTable);
    EXPECT_EQ(form.edtColKey->text(), demo::kKey);
    EXPECT_EQ(form.edtColSource->text(), demo::kSource);
    EXPECT_EQ(form.edtColTarget->text(), demo::kTarget);

    window.start();
    EXPECT_TRUE(window.boxes.empty()) << window.boxes.front().text.toStdString();
    EXPECT_EQ(window.status(),
              QString("Processed %1 items...").arg(demo::kRows - 1)); // NULL skipped

    const auto port = static_cast<std::uint16_t>(server.mid(10).toUInt());
    testsupport::odbc::Connection c(demo::connectionString(port));
    // Lifts the limit on how much of a long column a SELECT returns; a value cut short would count
    // as a wrong row.
    c.exec("SET TEXTSIZE 2147483647");
    const auto rows = c.query(std::string("SELECT ") + demo::kKey + ", " + demo::kSource + ", " +
                              demo::kTarget + " FROM " + demo::kTable);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(demo::kRows));
    const auto codePage = quillmark::convert::CodePage::load(1252);
    // Ids start at 1, so the list has one place more than there are rows and place 0 stays unused.
    std::vector<bool> seen(demo::kRows + 1);
    int wrong = 0;
    for (const auto& row : rows) {
        ASSERT_TRUE(row[0] && row[0]->size() == 4);
        int id = 0;
        // The key arrives as the int's four raw bytes, lowest first, so they are put together from
        // the last: 2C 01 00 00 gives 1, then 1 * 256 + 44 = 300.
        for (int i = 3; i >= 0; --i)
            id = id << 8 | static_cast<unsigned char>((*row[0])[static_cast<std::size_t>(i)]);
        // The range is checked before the id is used as an index. With the row count asserted
        // above, no id twice means that each id from 1 to kRows is there.
        ASSERT_TRUE(id >= 1 && id <= demo::kRows && !seen[static_cast<std::size_t>(id)]) << id;
        seen[static_cast<std::size_t>(id)] = true;
        const std::optional<std::u16string> text = demo::source(id);
        // Both stay empty for a NULL source, so the comparison then demands NULL in both columns.
        std::optional<std::string> source, target;
        if (text) {
            source = utf16le(*text);
            target.emplace();
            for (char16_t unit : *text)
                target->push_back(static_cast<char>(codePage.firstByte(unit)));
        }
        // Every wrong row is counted, but only the first five are reported one by one.
        if ((row[1] != source || row[2] != target) && ++wrong <= 5)
            ADD_FAILURE() << "row " << id << ": source or target not as the run must leave them";
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before any widget, and the test builds its window inside
    // RUN_ALL_TESTS.
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
