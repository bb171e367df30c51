// Runs whose target is a character column: the narrowed bytes go out as a binary parameter and the
// server keeps them as SQL Server does (as they are in varchar, pair by pair as UTF-16LE units in
// nvarchar), under code page 1252.
#include "RunSupport.h"

#include <gtest/gtest.h>

using namespace runtest;

namespace {

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

class RunIntoCharacterTargets : public testing::Test {
  protected:
    StandIn server;
    Sql sql{server.server.port()};
    RunWindow window;

    void addRows(const std::string& table) {
        sql.execWith("INSERT INTO " + table + " (id, src) VALUES (?, ?)",
                     {1, std::u16string(u"Hi\u00e9\u20ac")});
        sql.execWith("INSERT INTO " + table + " (id, src) VALUES (?, ?)",
                     {2, std::u16string(u"abc")});
        sql.execWith("INSERT INTO " + table + " (id, src) VALUES (?, ?)",
                     {3, std::u16string(u"\u65e5\u0100")});
    }
    std::optional<Bytes> stored(const std::string& table, const std::string& column, int id) {
        return sql.value("SELECT " + column + " FROM " + table +
                         " WHERE id = " + std::to_string(id));
    }
    void run(const QString& table, const QString& target) {
        window.fill(server, table, "id", "src", target);
        window.start();
        ASSERT_TRUE(window.boxes.empty()) << window.boxes[0].text.toStdString();
    }
};

TEST_F(RunIntoCharacterTargets, VarcharMaxKeepsTheBytes) {
    sql.exec("CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varchar(max) NULL)");
    addRows("t");
    run("t", "dst");
    EXPECT_EQ(stored("t", "dst", 1), bytes("Hi\xe9\x80"));
    EXPECT_EQ(stored("t", "dst", 2), bytes("abc"));
    EXPECT_EQ(stored("t", "dst", 3), bytes("?A"));
}

TEST_F(RunIntoCharacterTargets, NvarcharMaxTakesThemAsCodeUnits) {
    sql.exec("CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst nvarchar(max) NULL)");
    addRows("t");
    run("t", "dst");
    // "Hi\xe9\x80" is the two units U+6948 U+80E9; "abc" is U+6261 and, from the odd "c", U+0063.
    EXPECT_EQ(stored("t", "dst", 1), bytes("Hi\xe9\x80"));
    EXPECT_EQ(stored("t", "dst", 2), bytes(std::string_view("abc\0", 4)));
    EXPECT_EQ(stored("t", "dst", 3), bytes("?A"));
}

// Source and target one column: each row is rewritten in place, and only once.
TEST_F(RunIntoCharacterTargets, SameNvarcharMaxColumnIsRewrittenInPlace) {
    sql.exec("CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL)");
    addRows("t");
    run("t", "src");
    EXPECT_EQ(stored("t", "src", 1), bytes("Hi\xe9\x80"));
    EXPECT_EQ(stored("t", "src", 2), bytes(std::string_view("abc\0", 4)));
    EXPECT_EQ(stored("t", "src", 3), bytes("?A"));
}

} // namespace
