#include "OdbcClient.h"
#include "standin/TestServer.h"

#include <gtest/gtest.h>

namespace {

using standin::TestServer;
using namespace testsupport::odbc;

// Keys run from 1 to rows and source is "row" plus the key, so row 12 holds "row12". The INSERT
// leaves target out, so it starts as NULL and a later value there must come from an UPDATE.
void fillTable(Connection& c, int rows) {
    c.exec("CREATE TABLE t (k int PRIMARY KEY, source nvarchar(max), target varbinary(max) NULL)");
    for (int k = 1; k <= rows; ++k)
        c.exec("INSERT INTO t (k, source) VALUES (" + std::to_string(k) + ", N'row" +
               std::to_string(k) + "')");
}

// The cursor attributes are set before SQLExecDirect because ODBC decides the kind of cursor when
// the statement is executed.
void openReadOnlyCursor(Statement& s, SQLULEN cursorType, const char* query) {
    s.useReadOnlyCursor(cursorType);
    s.check(SQLExecDirect(s.handle(), sqlText(query), SQL_NTS));
}

// The parameter is the ODBC cursor type, so the test body runs once for each type listed at the
// instantiation below.
class ServerCursor : public ::testing::TestWithParam<SQLULEN> {};

// The run's pattern: one row at a time from the cursor, an UPDATE on the same connection between
// two fetches.
TEST_P(ServerCursor, FetchesWithUpdatesOnTheSameConnectionBetween) {
    TestServer db;
    Connection c(db.connectionString());
    fillTable(c, 30);
    // This handle keeps its cursor open through the whole loop. With a default result set the
    // unread rows would occupy the connection, and the UPDATE between two fetches could not run on
    // it.
    Statement select(c);
    openReadOnlyCursor(select, GetParam(), "SELECT [k], [source] FROM [t]");
    SQLSMALLINT columns = 0;
    select.check(SQLNumResultCols(select.handle(), &columns));
    EXPECT_EQ(columns, 2);
    int seen = 0;
    for (;;) {
        SQLRETURN rc = SQLFetch(select.handle());
        if (rc == SQL_NO_DATA)
            break;
        select.check(rc);
        // SQL_C_SLONG has a fixed size, so the buffer length of 0 passed to SQLGetData is ignored.
        SQLINTEGER key = 0;
        SQLLEN ind = 0;
        select.check(SQLGetData(select.handle(), 1, SQL_C_SLONG, &key, 0, &ind));
        auto source = select.data(2);
        // Counting first makes seen the expected key of the current row: the third fetch must
        // return key 3.
        ++seen;
        EXPECT_EQ(key, seen);
        // The expected text is UTF-16LE: for row 12 it is "r\0o\0w\0" followed by "1\0" and "2\0",
        // 10 bytes in all. The explicit length 6 is needed because a string built from a plain
        // char pointer would end at the first zero byte.
        EXPECT_EQ(source, std::optional<std::string>(std::string("r\0o\0w\0", 6) + [&] {
                      std::string s;
                      for (char ch : std::to_string(seen))
                          s += std::string{ch, '\0'};
                      return s;
                  }()));
        // The UPDATE has a statement handle of its own, since select's handle still holds the open
        // cursor.
        Statement update(c);
        update.check(SQLExecDirect(
            update.handle(), sqlText("UPDATE t SET target = 0x01 WHERE k = " + std::to_string(key)),
            SQL_NTS));
    }
    // Without this count, a cursor that ended early would pass, because the checks inside the loop
    // cover just the rows that arrived.
    EXPECT_EQ(seen, 30);
    select.check(SQLCloseCursor(select.handle()));
    // Reading target back shows that the updates were really applied while the cursor was open,
    // not merely accepted.
    auto rows = c.query("SELECT target FROM t");
    ASSERT_EQ(rows.size(), 30u);
    for (const auto& r : rows)
        EXPECT_EQ(r[0], std::optional<std::string>("\x01"));
}

// The name generator gives readable test names ending in Keyset, Dynamic or Static instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Types, ServerCursor,
                         ::testing::Values(SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC,
                                           SQL_CURSOR_STATIC),
                         [](const auto& info) {
                             return info.param == SQL_CURSOR_KEYSET_DRIVEN ? "Keyset"
                                    : info.param == SQL_CURSOR_DYNAMIC     ? "Dynamic"
                                                                           : "Static";
                         });

} // namespace

namespace {

// A rowset of 25: each sp_cursorfetch brings up to 25 rows into bound arrays.
TEST(ServerCursorRowset, FetchesTwentyFiveRowsAtATime) {
    TestServer db;
    Connection c(db.connectionString());
    fillTable(c, 60);
    Statement s(c);
    constexpr SQLULEN rowset = 25;
    // This attribute is an integer, so the number itself travels in the pointer argument, not the
    // address of a variable.
    s.check(SQLSetStmtAttr(s.handle(), SQL_ATTR_ROW_ARRAY_SIZE,
                           reinterpret_cast<SQLPOINTER>(rowset), 0));
    // The driver keeps this address and writes the number of rows of the block into it at every
    // fetch, so the variable must live as long as the fetching goes on.
    SQLULEN fetched = 0;
    s.check(SQLSetStmtAttr(s.handle(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
    openReadOnlyCursor(s, SQL_CURSOR_KEYSET_DRIVEN, "SELECT k FROM t");
    SQLINTEGER keys[rowset];
    SQLLEN indicators[rowset];
    // Column-wise binding: row i of a block lands in keys[i] and indicators[i]. Both arrays
    // therefore need at least rowset elements, or a full block would be written past their end.
    s.check(SQLBindCol(s.handle(), 1, SQL_C_SLONG, keys, 0, indicators));
    std::vector<SQLULEN> sizes;
    std::vector<SQLINTEGER> all;
    for (;;) {
        SQLRETURN rc = SQLFetch(s.handle());
        if (rc == SQL_NO_DATA)
            break;
        s.check(rc);
        sizes.push_back(fetched);
        // Only the first fetched elements belong to this block. In the last one that is 10, and
        // the other 15 are not part of the result.
        all.insert(all.end(), keys, keys + fetched);
    }
    // 60 rows in blocks of 25 make 25 + 25 + 10; the short block still succeeds, and the fetch
    // after it returns SQL_NO_DATA.
    EXPECT_EQ(sizes, (std::vector<SQLULEN>{25, 25, 10}));
    ASSERT_EQ(all.size(), 60u);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(all[static_cast<std::size_t>(i)], i + 1);
}

// As SQL Server has them: a relative fetch counts from the first row of the current block, the
// block's size may change from one fetch to the next, and NEXT goes on after the current block.
TEST(ServerCursorRowset, RelativeFetchesCountFromTheCurrentBlock) {
    TestServer db;
    Connection c(db.connectionString());
    fillTable(c, 25);
    Statement s(c);
    SQLULEN fetched = 0;
    s.check(SQLSetStmtAttr(s.handle(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
    openReadOnlyCursor(s, SQL_CURSOR_DYNAMIC, "SELECT k FROM t");
    // Ten is the largest rowset among the steps below; a step with a larger one needs larger
    // arrays.
    SQLINTEGER keys[10];
    SQLLEN indicators[10];
    s.check(SQLBindCol(s.handle(), 1, SQL_C_SLONG, keys, 0, indicators));
    // One fetch and its expected outcome: rowset, orientation and offset are the input, first is
    // the key expected in the block's first row, and rows is the size of the block.
    struct Step {
        SQLULEN rowset;
        SQLSMALLINT orientation;
        SQLLEN offset;
        SQLINTEGER first; // 0: no rows
        SQLULEN rows;
    };
    // Keys are 1 to 25. After block 1-10, relative 3 gives 1 + 3 = 4, relative 2 gives 6, and
    // relative 0 reads 6 again. Relative 5 with a rowset of 10 gives 11-20, NEXT gives the
    // remaining 21-25, and the last NEXT finds nothing. The steps depend on each other, so their
    // order matters.
    const Step steps[] = {
        {10, SQL_FETCH_NEXT, 0, 1, 10},      {1, SQL_FETCH_RELATIVE, 3, 4, 1},
        {1, SQL_FETCH_RELATIVE, 2, 6, 1},    {1, SQL_FETCH_RELATIVE, 0, 6, 1},
        {10, SQL_FETCH_RELATIVE, 5, 11, 10}, {10, SQL_FETCH_NEXT, 0, 21, 5},
        {10, SQL_FETCH_NEXT, 0, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.first));
        // The size is changed while the cursor is open and applies to the next SQLFetchScroll; the
        // column binding stays as it is.
        s.check(SQLSetStmtAttr(s.handle(), SQL_ATTR_ROW_ARRAY_SIZE,
                               reinterpret_cast<SQLPOINTER>(step.rowset), 0));
        const SQLRETURN rc = SQLFetchScroll(s.handle(), step.orientation, step.offset);
        if (step.first == 0) {
            EXPECT_EQ(rc, SQL_NO_DATA);
            continue;
        }
        s.check(rc);
        ASSERT_EQ(fetched, step.rows);
        for (SQLULEN i = 0; i < fetched; ++i)
            EXPECT_EQ(keys[i], step.first + static_cast<SQLINTEGER>(i));
    }
}

} // namespace

namespace {

// One prepared handle runs twice with different values, each time through a new cursor.
TEST(ServerCursorPrepared, PreparedQueryWithAParameterThroughACursor) {
    TestServer db;
    Connection c(db.connectionString());
    fillTable(c, 10);
    Statement s(c);
    s.useReadOnlyCursor();
    s.check(SQLPrepare(s.handle(), sqlText("SELECT k FROM t WHERE k = ?"), SQL_NTS));
    SQLINTEGER key = 0;
    // Binding stores the address of key, and the value is read at SQLExecute. Assigning key in the
    // loop is therefore enough, with no second bind.
    s.check(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key,
                             0, nullptr));
    for (SQLINTEGER wanted : {3, 7}) {
        key = wanted;
        s.check(SQLExecute(s.handle()));
        s.check(SQLFetch(s.handle()));
        SQLINTEGER got = 0;
        SQLLEN ind = 0;
        s.check(SQLGetData(s.handle(), 1, SQL_C_SLONG, &got, 0, &ind));
        EXPECT_EQ(got, wanted);
        // k is the primary key, so exactly one row matches and the second fetch must report the
        // end.
        EXPECT_EQ(SQLFetch(s.handle()), SQL_NO_DATA);
        // The cursor has to be closed before the next SQLExecute; ODBC refuses to execute a handle
        // whose cursor is still open.
        s.check(SQLCloseCursor(s.handle()));
    }
}

} // namespace

namespace {

// What no cursor can hold runs directly, as SQL Server does ("Executing SQL directly; no cursor.");
// a SELECT of constants makes a cursor of one row.
TEST(ServerCursorDirect, StatementsWithoutATable) {
    TestServer db;
    Connection c(db.connectionString());
    fillTable(c, 3);
    Statement update(c);
    // The handle asks for a cursor, yet the UPDATE must still run and report its row count.
    openReadOnlyCursor(update, SQL_CURSOR_DYNAMIC, "UPDATE t SET target = 0x02 WHERE k = 2");
    SQLLEN count = 0;
    update.check(SQLRowCount(update.handle(), &count));
    EXPECT_EQ(count, 1);
    Statement scalar(c);
    openReadOnlyCursor(scalar, SQL_CURSOR_DYNAMIC, "SELECT 42");
    scalar.check(SQLFetch(scalar.handle()));
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    scalar.check(SQLGetData(scalar.handle(), 1, SQL_C_SLONG, &v, 0, &ind));
    EXPECT_EQ(v, 42);
    // Reading the row back proves that the UPDATE changed the table, beyond the count it reported.
    EXPECT_EQ(c.query("SELECT target FROM t WHERE k = 2")[0][0],
              std::optional<std::string>("\x02"));
}

} // namespace

namespace {

// The run reads its source through a cursor, whatever large-object type it has.
TEST(ServerCursorLargeObjects, EveryLargeObjectTypeFetchesWhole) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec(
        "CREATE TABLE t (k int PRIMARY KEY, a nvarchar(max), b ntext, c varbinary(max), d image, "
        "e varchar(max), f text)");
    c.exec("INSERT INTO t VALUES (1, N'ab', N'cd', 0x0102, 0x0304, 'ef', 'gh'), (2, NULL, NULL, "
           "NULL, NULL, NULL, NULL)");
    Statement s(c);
    openReadOnlyCursor(s, SQL_CURSOR_DYNAMIC, "SELECT k, a, b, c, d, e, f FROM t");
    // The nvarchar and ntext values are expected as UTF-16LE, two bytes a character, and the
    // others as their plain bytes. The explicit length 4 keeps the embedded zeros.
    const std::vector<std::optional<std::string>> first = {
        std::string("a\0b\0", 4), std::string("c\0d\0", 4), "\x01\x02", "\x03\x04", "ef", "gh"};
    s.check(SQLFetch(s.handle()));
    // ODBC numbers columns from 1 and column 1 is k, so column 2 maps to first[0] and column 7 to
    // first[5].
    for (SQLUSMALLINT col = 2; col <= 7; ++col)
        EXPECT_EQ(s.data(col), first[col - 2u]) << col;
    // The second row holds NULL in these columns, which must come back as no value rather than as
    // an empty string.
    s.check(SQLFetch(s.handle()));
    for (SQLUSMALLINT col = 2; col <= 7; ++col)
        EXPECT_EQ(s.data(col), std::nullopt) << col;
    EXPECT_EQ(SQLFetch(s.handle()), SQL_NO_DATA);
}

} // namespace
