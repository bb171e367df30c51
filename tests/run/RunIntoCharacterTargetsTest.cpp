// Runs whose target is a character column: the narrowed bytes go out as a binary parameter and the
// server keeps them as SQL Server does (as they are in varchar, pair by pair as UTF-16LE units in
// nvarchar), under code page 1252.
#include "RunOverStandIn.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

} // namespace

TEST(RunIntoCharacterTargets, KeepTheBytesAsTheColumnTypeHoldsThem) {
    struct Case {
        std::string name, table;
        std::u16string target;
        std::vector<Bytes> expected; // rows 1 to 3
    };
    const std::vector<Case> cases = {
        {"varchar(max) keeps the bytes",
         "(id int PRIMARY KEY, src nvarchar(max) NULL, dst varchar(max) NULL)",
         u"dst",
         {bytes("Hi\xe9\x80"), bytes("abc"), bytes("?A")}},
        // "Hi\xe9\x80" is the two units U+6948 U+80E9; "abc" is U+6261 and, from the odd "c",
        // U+0063.
        {"nvarchar(max) takes them as code units",
         "(id int PRIMARY KEY, src nvarchar(max) NULL, dst nvarchar(max) NULL)",
         u"dst",
         {bytes("Hi\xe9\x80"), bytes(std::string_view("abc\0", 4)), bytes("?A")}},
        // Source and target one column: each row is rewritten in place, and only once.
        {"the same nvarchar(max) column is rewritten in place",
         "(id int PRIMARY KEY, src nvarchar(max) NULL)",
         u"src",
         {bytes("Hi\xe9\x80"), bytes(std::string_view("abc\0", 4)), bytes("?A")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn server;
        Sql sql{server.port()};
        sql.exec("CREATE TABLE t " + c.table);
        sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)",
                     {1, std::u16string(u"Hi\u00e9\u20ac")});
        sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)", {2, std::u16string(u"abc")});
        sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)", {3, std::u16string(u"\u65e5\u0100")});

        Runner runner;
        Login l{server.serverName()};
        l.target = c.target;
        ASSERT_EQ(runner.failure(l), "");
        const std::string column(c.target.begin(), c.target.end());
        for (int id = 1; id <= 3; ++id)
            EXPECT_EQ(sql.value("SELECT " + column + " FROM t WHERE id = " + std::to_string(id)),
                      c.expected[id - 1])
                << "row " << id;
    }
}
