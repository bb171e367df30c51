// What the window adds when a run fails: one error box with its fixed parts and the layer's words
// after its prefix, then the window idle again, at each point a run can fail (the messages
// themselves and what stays written are tested without the window in tests/data and tests/run).
#include "RunSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testsupport;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

class RunFailure : public testing::Test {
  protected:
    StandIn server;
    Sql sql{server.port()};
    RunWindow window;

    // The one box a failed run shows, checked for its fixed parts; returns its text without the
    // prefix.
    std::string onlyError() {
        EXPECT_EQ(window.boxes.size(), 1u);
        if (window.boxes.empty())
            return {};
        const Box& box = window.boxes.front();
        EXPECT_EQ(box.title, "Error");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_TRUE(box.okOnly);
        EXPECT_EQ(box.format, Qt::PlainText)
            << "server messages and typed names are never read as markup";
        EXPECT_EQ(box.buttons, 1);
        EXPECT_EQ(box.startCaption, "&Stop"); // shown before the window goes back to idle
        EXPECT_THAT(box.text.toStdString(), StartsWith("Error connecting to server: "));
        EXPECT_EQ(window.form.btnStart->text(), "&Start");
        EXPECT_TRUE(window.form.btnClose->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        return box.text.toStdString().substr(std::string("Error connecting to server: ").size());
    }

    std::optional<Bytes> target(int id, const std::string& table = "t") {
        return sql.value("SELECT dst FROM " + table + " WHERE id = " + std::to_string(id));
    }
};

} // namespace

// The connect fails: nothing was reached, so no status.
TEST_F(RunFailure, UnreachableServer) {
    window.fill(server, "t", "id", "src", "dst");
    window.form.edtServer->setText("127.0.0.1,1");
    window.start();
    const std::string message = onlyError();
    EXPECT_THAT(message, HasSubstr("Unable to connect"));
    EXPECT_THAT(message, Not(StartsWith("[")));
    EXPECT_EQ(window.status(), "");
}

// Connected, the run fails before its first row; the box shows the name as typed.
TEST_F(RunFailure, MarkupInANameIsShownAsTyped) {
    window.fill(server, "<b>bold</b>&amp;<i>it</i>", "id", "src", "dst");
    window.start();
    EXPECT_EQ(onlyError(), "Invalid object name '<b>bold</b>&amp;<i>it</i>'.");
    EXPECT_EQ(window.status(), "Connected to database...");
}

// The run fails at a later row: the count of the rows written before it stays shown.
TEST_F(RunFailure, AnUpdateThatFailsEndsTheRunAndEarlierRowsStayWritten) {
    sql.exec("CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(4) NULL)");
    for (const auto& [id, text] : std::vector<std::pair<int, std::u16string>>{
             {1, u"ab"}, {2, u"cd"}, {3, u"toolong"}, {4, u"ef"}})
        sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)", {id, text});
    window.fill(server, "t", "id", "src", "dst");
    window.start();
    // Both of the server's messages, one per line.
    EXPECT_EQ(onlyError(),
              "String or binary data would be truncated.\r\nThe statement has been terminated.");
    EXPECT_EQ(window.status(), "Processed 2 items...");
    EXPECT_EQ(target(1), (Bytes{'a', 'b'}));
    EXPECT_EQ(target(2), (Bytes{'c', 'd'}));
    EXPECT_EQ(target(3), std::nullopt);
    EXPECT_EQ(target(4), std::nullopt);
}

// The key column as target would rewrite the keys the rows are found by: refused in the error box
// before anything is sent, and the window stays idle.
TEST_F(RunFailure, TheKeyColumnAsTargetIsRefusedBeforeConnecting) {
    const auto requestsBefore = server.server().requestMessages();
    window.fill(server, "t", "id", "src", "ID ");
    window.form.lblStatus->setText("Processed 3 items...");
    window.start();
    ASSERT_EQ(window.boxes.size(), 1u);
    const Box& box = window.boxes.front();
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(box.okOnly);
    EXPECT_EQ(box.startCaption, "&Start");
    EXPECT_THAT(box.text.toStdString(), HasSubstr("\"ID \" is the key column"));
    EXPECT_EQ(server.server().requestMessages(), requestsBefore);
    EXPECT_EQ(window.status(), "Processed 3 items...");
    EXPECT_EQ(window.form.btnStart->text(), "&Start");
}

// Keys held as text that an integer comparison takes for one number: the window writes each row
// its own bytes, short values from the block fetch and long ones read again whole.
TEST_F(RunFailure, TextKeysThatAreOneNumberStayApart) {
    sql.exec("CREATE TABLE t (id nvarchar(20) NOT NULL, src nvarchar(max) NULL, dst varbinary(max) "
             "NULL)");
    const std::vector<std::pair<std::u16string, std::u16string>> rows = {
        {u"7", u"seven"},
        {u"07", u"oh-seven"},
        {u" 7", std::u16string(9000, u'x')},
        {u"007", std::u16string(9001, u'y')}};
    for (const auto& [key, text] : rows)
        sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)", {key, text});
    window.fill(server, "t", "id", "src", "dst");
    window.start();
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(window.status(), "Processed 4 items...");
    const auto stored = sql.column("SELECT dst FROM t");
    ASSERT_EQ(stored.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(stored[i], Bytes(rows[i].second.begin(), rows[i].second.end())) << i;
}
