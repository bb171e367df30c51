#include "OdbcClient.h"
#include "standin/TestServer.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using standin::TestServer;
using namespace testsupport::odbc;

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

// A reader that has taken the first of those rows and stops reading there, and a writer on a
// session of its own.
struct StoppedReader {
    explicit StoppedReader(TestServer& db, bool serverCursor = false)
        : reader(db.connectionString()), writer(db.connectionString()), select(reader) {
        fillLargeRows(reader);
        if (serverCursor)
            select.useReadOnlyCursor();
        select.check(SQLExecDirect(select.handle(), sqlText("SELECT k, source FROM t"), SQL_NTS));
        select.check(SQLFetch(select.handle()));
    }
    Connection reader, writer;
    Statement select;
};

TEST(Locks, UpdateWaitsForAStreamingSelectsPageLockAndTimesOut) {
    TestServer db = blockingServer();
    StoppedReader r(db);

    r.writer.exec("SET LOCK_TIMEOUT 300");
    try {
        r.writer.exec("UPDATE t SET target = 0x01 WHERE k = 1");
        FAIL() << "the UPDATE did not wait for the lock";
    } catch (const Error& e) {
        EXPECT_EQ(e.native, 1222);
        EXPECT_EQ(e.text, "Lock request time out period exceeded.");
    }
    // Once the reader is done, the page is free again.
    r.select.check(SQLCloseCursor(r.select.handle()));
    r.writer.exec("UPDATE t SET target = 0x01 WHERE k = 1");
}

TEST(Locks, DefaultLockTimeoutComesFromTheConfiguration) {
    standin::Config config = TestServer::defaultConfig();
    config.rowsPerPage = 64;
    config.sendBufferBytes = 16 * 1024;
    config.lockTimeout = 200ms;
    TestServer db(config);
    StoppedReader r(db);
    try {
        r.writer.exec("UPDATE t SET target = 0x01 WHERE k = 20");
        FAIL() << "the UPDATE did not wait for the lock";
    } catch (const Error& e) {
        EXPECT_EQ(e.native, 1222);
    }
}

TEST(Locks, ServerCursorHoldsNoLocksBetweenFetches) {
    TestServer db = blockingServer();
    StoppedReader r(db, true);
    r.writer.exec("SET LOCK_TIMEOUT 0");
    r.writer.exec("UPDATE t SET target = 0x01 WHERE k = 2"); // no wait at all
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
    testsupport::odbc::check(SQLSetConnectAttr(c.handle(), SQL_ATTR_AUTOCOMMIT,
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
    testsupport::odbc::check(SQLEndTran(SQL_HANDLE_DBC, c.handle(), SQL_ROLLBACK), SQL_HANDLE_DBC,
                             c.handle());
    EXPECT_EQ(other.query("SELECT v FROM t")[0][0],
              std::optional<std::string>(std::string(4, '\0')));
    c.exec("UPDATE t SET v = 7 WHERE k = 1");
    testsupport::odbc::check(SQLEndTran(SQL_HANDLE_DBC, c.handle(), SQL_COMMIT), SQL_HANDLE_DBC,
                             c.handle());
    EXPECT_EQ(other.query("SELECT v FROM t")[0][0],
              std::optional<std::string>(std::string("\x07\0\0\0", 4)));
}

} // namespace

namespace {

TEST(Locks, AWaitingUpdateCanBeCancelled) {
    TestServer db = blockingServer();
    StoppedReader r(db);
    Statement update(r.writer); // SQL Server's default: wait for ever
    EXPECT_EQ(update.execCancelledAfter("UPDATE t SET target = 0x01 WHERE k = 1", 200ms), "HY008");
    r.select.check(SQLCloseCursor(r.select.handle()));
    r.writer.exec("UPDATE t SET target = 0x01 WHERE k = 1");
}

// What another session read under REPEATABLE READ stays share-locked until its transaction ends:
// readers go on, a writer waits for as long as its LOCK_TIMEOUT says.
TEST(Locks, RepeatableReadKeepsWhatItReadLockedForItsTransaction) {
    standin::Config config = TestServer::defaultConfig();
    config.rowsPerPage = 1;
    TestServer db(config);
    Connection holder(db.connectionString()), other(db.connectionString());
    holder.exec("CREATE TABLE t (k int PRIMARY KEY, v int)");
    holder.exec("INSERT INTO t VALUES (1, 1), (2, 2)");
    holder.exec("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    holder.exec("BEGIN TRANSACTION");
    EXPECT_EQ(holder.query("SELECT v FROM t WHERE k = 2").size(), 1u);

    EXPECT_EQ(other.query("SELECT v FROM t").size(), 2u);
    other.exec("UPDATE t SET v = 10 WHERE k = 1"); // another page
    auto refusal = [&](const std::string& timeout) {
        other.exec("SET LOCK_TIMEOUT " + timeout);
        try {
            other.exec("UPDATE t SET v = 20 WHERE k = 2");
        } catch (const Error& e) {
            return std::to_string(e.native) + " " + e.text;
        }
        return std::string("written");
    };
    EXPECT_EQ(refusal("0"), "1222 Lock request time out period exceeded.");
    EXPECT_EQ(refusal("200"), "1222 Lock request time out period exceeded.");

    holder.exec("COMMIT");
    EXPECT_EQ(refusal("-1"), "written");
    // Back at READ COMMITTED, a read lets go of its locks at once.
    holder.exec("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
    holder.exec("BEGIN TRANSACTION");
    EXPECT_EQ(holder.query("SELECT v FROM t WHERE k = 2").size(), 1u);
    EXPECT_EQ(refusal("0"), "written");
    holder.exec("COMMIT");
}

} // namespace
