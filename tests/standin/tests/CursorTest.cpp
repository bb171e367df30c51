/*
 * Reads a table through a server cursor, one row per fetch, while UPDATEs run on the same
 * connection between the fetches, and checks that neither disturbs the other. The body runs once
 * per cursor type, each time with its own server and table. One statement keeps the cursor open
 * for the whole loop, a second one lives for a single UPDATE, and a final query reads the targets
 * back.
 */
#include <gtest/gtest.h>

#include "standin/Odbc.h"
#include "standin/TestServer.h"

namespace {

using standin::TestServer;
using standin::odbc::Connection;
using standin::odbc::Error;
using standin::odbc::Statement;

SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

void fillTable(Connection& c, int rows) {
    c.exec("CREATE TABLE t (k int PRIMARY KEY, source nvarchar(max), target varbinary(max) NULL)");
    for (int k = 1; k <= rows; ++k)
        c.exec("INSERT INTO t (k, source) VALUES (" + std::to_string(k) + ", N'row" + std::to_string(k) + "')");
}

void openReadOnlyCursor(Statement& s, SQLULEN cursorType, const char* query) {
    // Both attributes have to be in place before the execution, since that is what opens the
    // cursor.
    s.check(SQLSetStmtAttr(s.handle(), SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0));
    s.check(SQLSetStmtAttr(s.handle(), SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursorType), 0));
    s.check(SQLExecDirect(s.handle(), sql(query), SQL_NTS));
}

class ServerCursor : public ::testing::TestWithParam<SQLULEN> {};

// The run's pattern: one row at a time from the cursor, an UPDATE on the same connection between
// two fetches.
TEST_P(ServerCursor, FetchesWithUpdatesOnTheSameConnectionBetween) {
    TestServer db;
    Connection c(db.connectionString());
    fillTable(c, 30);
    Statement select(c);
    openReadOnlyCursor(select, GetParam(), "SELECT [k], [source] FROM [t]");
    SQLSMALLINT columns = 0;
    select.check(SQLNumResultCols(select.handle(), &columns));
    EXPECT_EQ(columns, 2);
    int seen = 0;
    for (;;) {
        SQLRETURN rc = SQLFetch(select.handle());
        if (rc == SQL_NO_DATA) break;
        select.check(rc);
        SQLINTEGER key = 0;
        SQLLEN ind = 0;
        select.check(SQLGetData(select.handle(), 1, SQL_C_SLONG, &key, 0, &ind));
        auto source = select.data(2);
        ++seen;
        EXPECT_EQ(key, seen);
        // The expected bytes are UTF-16LE, so a zero follows each ASCII character: row 12 is r 0 o
        // 0 w 0 1 0 2 0. The explicit length 6 keeps the zeros, where a plain C string would end
        // at the first.
        EXPECT_EQ(source, std::optional<std::string>(std::string("r\0o\0w\0", 6) + [&] {
                      std::string s;
                      for (char ch : std::to_string(seen)) s += std::string{ch, '\0'};
                      return s;
                  }()));
        Statement update(c);
        update.check(SQLExecDirect(update.handle(),
                                   sql(("UPDATE t SET target = 0x01 WHERE k = " + std::to_string(key)).c_str()),
                                   SQL_NTS));
    }
    // The checks in the loop also pass when the cursor ends early, so the count is needed.
    EXPECT_EQ(seen, 30);
    select.check(SQLCloseCursor(select.handle()));
    auto rows = c.query("SELECT target FROM t");
    ASSERT_EQ(rows.size(), 30u);
    for (const auto& r : rows) EXPECT_EQ(r[0], std::optional<std::string>("\x01"));
}

INSTANTIATE_TEST_SUITE_P(Types, ServerCursor,
                         ::testing::Values(SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC, SQL_CURSOR_STATIC),
                         [](const auto& info) {
                             // These become part of the test names, which must differ: a fourth
                             // cursor type needs its own branch, or it would be a second "Static".
                             return info.param == SQL_CURSOR_KEYSET_DRIVEN ? "Keyset"
                                    : info.param == SQL_CURSOR_DYNAMIC    ? "Dynamic"
                                                                          : "Static";
                         });

} // namespace
