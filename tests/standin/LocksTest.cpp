#include "standin/Odbc.h"
#include "standin/TestServer.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using standin::TestServer;
using standin::odbc::Connection;
using standin::odbc::Error;
using standin::odbc::Statement;

SQLCHAR* sql(const std::string& text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

// Rows far larger than any socket buffer, all on one page, so that a reader that stops reading
// leaves the server blocked in the middle of that page.
TestServer blockingServer() {
    standin::Config config = TestServer::defaultConfig();
    config.rowsPerPage = 64;
    config.sendBufferBytes = 16 * 1024;
    return TestServer(config);
}

void fillLargeRows(Connection& c) {
    c.exec("CREATE TABLE t (k int PRIMARY KEY, source nvarchar(max), target varbinary(max) NULL)");
    const std::string big(512 * 1024, 'x'); // 1 MB of UTF-16 per row
    for (int k = 1; k <= 20; ++k)
        c.exec("INSERT INTO t (k, source) VALUES (" + std::to_string(k) + ", N'" + big + "')");
    c.exec("SET TEXTSIZE 2147483647"); // the rows go whole, as with Microsoft's drivers
}

TEST(Locks, UpdateWaitsForAStreamingSelectsPageLockAndTimesOut) {
    TestServer db = blockingServer();
    Connection reader(db.connectionString()), writer(db.connectionString());
    fillLargeRows(reader);
    Statement select(reader);
    select.check(SQLExecDirect(select.handle(), sql("SELECT k, source FROM t"), SQL_NTS));
    select.check(SQLFetch(select.handle())); // the reader takes one row and then stops reading

    writer.exec("SET LOCK_TIMEOUT 300");
    try {
        writer.exec("UPDATE t SET target = 0x01 WHERE k = 1");
        FAIL() << "the UPDATE did not wait for the lock";
    } catch (const Error& e) {
        EXPECT_EQ(e.native, 1222);
        EXPECT_EQ(e.text, "Lock request time out period exceeded.");
    }
    // Once the reader is done, the page is free again.
    select.check(SQLCloseCursor(select.handle()));
    writer.exec("UPDATE t SET target = 0x01 WHERE k = 1");
}

TEST(Locks, DefaultLockTimeoutComesFromTheConfiguration) {
    standin::Config config = TestServer::defaultConfig();
    config.rowsPerPage = 64;
    config.sendBufferBytes = 16 * 1024;
    config.lockTimeout = 200ms;
    TestServer db(config);
    Connection reader(db.connectionString()), writer(db.connectionString());
    fillLargeRows(reader);
    Statement select(reader);
    select.check(SQLExecDirect(select.handle(), sql("SELECT k, source FROM t"), SQL_NTS));
    select.check(SQLFetch(select.handle()));
    try {
        writer.exec("UPDATE t SET target = 0x01 WHERE k = 20");
        FAIL() << "the UPDATE did not wait for the lock";
    } catch (const Error& e) {
        EXPECT_EQ(e.native, 1222);
    }
}

TEST(Locks, ServerCursorHoldsNoLocksBetweenFetches) {
    TestServer db = blockingServer();
    Connection reader(db.connectionString()), writer(db.connectionString());
    fillLargeRows(reader);
    Statement select(reader);
    select.check(SQLSetStmtAttr(select.handle(), SQL_ATTR_CONCURRENCY,
                                reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0));
    select.check(SQLSetStmtAttr(select.handle(), SQL_ATTR_CURSOR_TYPE,
                                reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0));
    select.check(SQLExecDirect(select.handle(), sql("SELECT k, source FROM t"), SQL_NTS));
    select.check(SQLFetch(select.handle()));
    writer.exec("SET LOCK_TIMEOUT 0");
    writer.exec("UPDATE t SET target = 0x01 WHERE k = 2"); // no wait at all
}

} // namespace

namespace {

// With auto-commit off the driver uses transaction-manager requests; changes stay locked and
// undoable until the transaction ends.
TEST(Transactions, RollbackUndoesAndCommitKeepsAndLocksLastUntilTheEnd) {
    TestServer db;
    Connection c(db.connectionString()), other(db.connectionString());
    c.exec("CREATE TABLE t (k int PRIMARY KEY, v int)");
    c.exec("INSERT INTO t VALUES (1, 0)");
    standin::odbc::check(SQLSetConnectAttr(c.handle(), SQL_ATTR_AUTOCOMMIT,
                                           reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                         SQL_HANDLE_DBC, c.handle());
    c.exec("UPDATE t SET v = 5 WHERE k = 1");
    other.exec("SET LOCK_TIMEOUT 0");
    try {
        other.exec("UPDATE t SET v = 6 WHERE k = 1");
        FAIL() << "the uncommitted row was not locked";
    } catch (const Error& e) {
        EXPECT_EQ(e.native, 1222);
    }
    standin::odbc::check(SQLEndTran(SQL_HANDLE_DBC, c.handle(), SQL_ROLLBACK), SQL_HANDLE_DBC,
                         c.handle());
    EXPECT_EQ(other.query("SELECT v FROM t")[0][0],
              std::optional<std::string>(std::string(4, '\0')));
    c.exec("UPDATE t SET v = 7 WHERE k = 1");
    standin::odbc::check(SQLEndTran(SQL_HANDLE_DBC, c.handle(), SQL_COMMIT), SQL_HANDLE_DBC,
                         c.handle());
    EXPECT_EQ(other.query("SELECT v FROM t")[0][0],
              std::optional<std::string>(std::string("\x07\0\0\0", 4)));
}

} // namespace

namespace {

TEST(Locks, AWaitingUpdateCanBeCancelled) {
    TestServer db = blockingServer();
    Connection reader(db.connectionString()), writer(db.connectionString());
    fillLargeRows(reader);
    Statement select(reader);
    select.check(SQLExecDirect(select.handle(), sql("SELECT k, source FROM t"), SQL_NTS));
    select.check(SQLFetch(select.handle()));
    Statement update(writer); // SQL Server's default: wait for ever
    EXPECT_EQ(update.execCancelledAfter("UPDATE t SET target = 0x01 WHERE k = 1", 200ms), "HY008");
    select.check(SQLCloseCursor(select.handle()));
    writer.exec("UPDATE t SET target = 0x01 WHERE k = 1");
}

} // namespace
