#include "OdbcClient.h"
#include "standin/TestServer.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using standin::TestServer;
using namespace testsupport::odbc;

TEST(Cancel, SqlCancelFromAnotherThreadEndsAWaitingStatement) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE t (k int)");
    // Ten seconds is far beyond the 200ms before the cancel, so HY008 can come from the cancel
    // alone and not from a finished statement.
    db.server().setResponseDelay(10s);
    Statement s(c);
    EXPECT_EQ(s.execCancelledAfter("SELECT k FROM t", 200ms), "HY008");
    db.server().setResponseDelay(0ms);
    EXPECT_EQ(c.query("SELECT k FROM t").size(), 0u); // the session goes on
}

TEST(Cancel, ClosingAStatementInTheMiddleOfLargeRowsLeavesTheSessionUsable) {
    standin::Config config = TestServer::defaultConfig();
    // The result is about 15 MiB and the send buffer 16 KiB, so the server cannot have sent
    // everything when the client stops after one row.
    config.sendBufferBytes = 16 * 1024;
    TestServer db(config);
    Connection c(db.connectionString());
    c.exec("CREATE TABLE t (k int, s nvarchar(max))");
    const std::string big(256 * 1024, 'y');
    for (int k = 1; k <= 30; ++k)
        c.exec("INSERT INTO t VALUES (" + std::to_string(k) + ", N'" + big + "')");
    Statement s(c);
    s.check(SQLExecDirect(s.handle(), sqlText("SELECT k, s FROM t"), SQL_NTS));
    s.check(SQLFetch(s.handle()));
    s.check(SQLCancel(s.handle()));
    s.check(SQLFreeStmt(s.handle(), SQL_CLOSE));
    EXPECT_EQ(c.query("SELECT k FROM t WHERE k = 30").size(), 1u);
}

TEST(Cancel, QueryTimeoutSendsAttention) {
    TestServer db;
    Connection c(db.connectionString());
    db.server().setResponseDelay(5s);
    Statement s(c);
    // The timeout is one second, passed as a number in the pointer argument. The server's delay is
    // five, so the driver gives up first and reports HYT00, timeout expired.
    s.check(SQLSetStmtAttr(s.handle(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0));
    EXPECT_EQ(SQLExecDirect(s.handle(), sqlText("SELECT 1"), SQL_NTS), SQL_ERROR);
    const auto records = testsupport::odbc::diagnostics(SQL_HANDLE_STMT, s.handle());
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].state, "HYT00");
    db.server().setResponseDelay(0ms);
    EXPECT_EQ(c.query("SELECT 1").size(), 1u);
}

TEST(Faults, SessionIsDroppedAtTheUpdateAfterTheGivenNumber) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE t (k int, v int)");
    c.exec("INSERT INTO t VALUES (1, 0)");
    // With 2, the first two updates are answered and the third loses its connection.
    db.server().setDropAfterUpdates(2);
    c.exec("UPDATE t SET v = 1 WHERE k = 1");
    c.exec("UPDATE t SET v = 2 WHERE k = 1");
    EXPECT_THROW(c.exec("UPDATE t SET v = 3 WHERE k = 1"), Error);
    EXPECT_THROW(c.exec("SELECT v FROM t"), Error); // the connection is gone
    db.server().setDropAfterUpdates(-1);
    // The old connection cannot be used again, so the table is read through a new one. The value 2
    // shows that the third update was not applied and that the data outlives the session.
    Connection again(db.connectionString());
    auto rows = again.query("SELECT v FROM t");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], std::optional<std::string>(std::string("\x02\0\0\0", 4)));
}

TEST(Faults, StalledUpdateGetsNoAnswerUntilCancelledAndIsNotApplied) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE t (k int, v int)");
    c.exec("INSERT INTO t VALUES (1, 0)");
    // With 1, the first update is answered as usual and the second gets no reply.
    db.server().setStallAtUpdate(1);
    c.exec("UPDATE t SET v = 1 WHERE k = 1");
    Statement s(c);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.execCancelledAfter("UPDATE t SET v = 2 WHERE k = 1", 500ms), "HY008");
    // The time is checked as well as the state: an error before 500ms would mean that the server
    // answered by itself.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms)
        << "it was answered before the cancel";
    db.server().setStallAtUpdate(-1);
    auto rows = c.query("SELECT v FROM t"); // the session goes on
    ASSERT_EQ(rows.size(), 1u);
    // The value is still 1 as a four-byte int, so the cancelled update left no trace.
    EXPECT_EQ(rows[0][0], std::optional<std::string>(std::string("\x01\0\0\0", 4)));
}

TEST(Faults, RefusedServerCursorsAreAnUnknownProcedure) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE t (k int)");
    db.server().setRefuseCursors(true);
    Statement s(c);
    // Asking for a cursor makes the driver open the query through sp_cursoropen, the procedure the
    // server now claims not to know.
    s.useReadOnlyCursor();
    try {
        s.check(SQLExecDirect(s.handle(), sqlText("SELECT k FROM t"), SQL_NTS));
        FAIL() << "the cursor opened";
    } catch (const Error& e) {
        EXPECT_EQ(e.native, 2812);
        EXPECT_EQ(e.text, "Could not find stored procedure 'sp_cursoropen'.");
    }
    // The refusal concerns cursors alone: the same SELECT without one works on the same
    // connection.
    EXPECT_EQ(c.query("SELECT k FROM t").size(), 0u); // a default result set still works
}

} // namespace
