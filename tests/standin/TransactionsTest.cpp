#include "OdbcClient.h"
#include "standin/TestServer.h"

#include <chrono>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using standin::TestServer;
using namespace testsupport::odbc;

using Bytes = std::optional<std::string>;

std::int64_t number(const Bytes& littleEndian) {
    std::uint64_t n = 0;
    for (std::size_t i = littleEndian->size(); i-- > 0;)
        n = n << 8 | static_cast<unsigned char>((*littleEndian)[i]);
    return static_cast<std::int64_t>(n);
}

using State = std::pair<std::int64_t, std::int64_t>;

// @@TRANCOUNT and XACT_STATE() as the session sees them.
State transactionState(Connection& c) {
    const auto row = c.query("SELECT @@TRANCOUNT, XACT_STATE()").at(0);
    return {number(row[0]), number(row[1])};
}

void twoRows(Connection& c) {
    c.exec("CREATE TABLE T (id int PRIMARY KEY, v varbinary(4) NULL)");
    c.exec("INSERT INTO T (id) VALUES (1), (2), (3), (4), (5), (6)");
}

// A row's value as another session reads it at once, or kLocked while its page is locked.
std::optional<Bytes> readWithoutWaiting(Connection& other, int id = 1) {
    other.exec("SET LOCK_TIMEOUT 0");
    try {
        return other.query("SELECT v FROM T WHERE id = " + std::to_string(id)).at(0).at(0);
    } catch (const Error& e) {
        EXPECT_EQ(e.native, 1222) << e.text;
        return std::nullopt;
    }
}
const std::optional<Bytes> kLocked = std::nullopt;
const std::optional<Bytes> kNull = Bytes(std::nullopt);

void setAutocommit(Connection& c, bool on) {
    check(SQLSetConnectAttr(
              c.handle(), SQL_ATTR_AUTOCOMMIT,
              reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, c.handle());
}

void expectError(const std::function<void()>& step, SQLINTEGER native, const std::string& text) {
    try {
        step();
        ADD_FAILURE() << "no error " << native;
    } catch (const Error& e) {
        EXPECT_EQ(e.native, native) << e.text;
        EXPECT_EQ(e.text, text);
    }
}

const char* const kNoBeginForCommit =
    "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.";

TEST(Transactions, StatementsBeginNestCommitAndRollBack) {
    TestServer db;
    Connection c(db.connectionString()), other(db.connectionString());
    twoRows(c);
    EXPECT_EQ(transactionState(c), State(0, 0));
    c.exec("BEGIN TRAN");
    c.exec("UPDATE T SET v = 0x01 WHERE id = 1");
    EXPECT_EQ(transactionState(c), State(1, 1));
    c.exec("BEGIN TRANSACTION");
    EXPECT_EQ(transactionState(c).first, 2);
    c.exec("COMMIT");
    EXPECT_EQ(transactionState(c).first, 1);
    EXPECT_EQ(readWithoutWaiting(other), kLocked) << "an inner COMMIT ends nothing";
    c.exec("ROLLBACK TRANSACTION");
    EXPECT_EQ(transactionState(c), State(0, 0));
    EXPECT_EQ(readWithoutWaiting(other), kNull);

    c.exec("BEGIN TRANSACTION; UPDATE T SET v = 0x02 WHERE id = 1; COMMIT TRANSACTION");
    EXPECT_EQ(readWithoutWaiting(other), Bytes("\x02"));
    expectError([&] { c.exec("COMMIT"); }, 3902, kNoBeginForCommit);
    expectError([&] { c.exec("ROLLBACK"); }, 3903,
                "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
}

// A value too long for the target inside a transaction, after an UPDATE that succeeded: with
// XACT_ABORT OFF the statement alone fails and the transaction goes on; with it ON the whole
// transaction is rolled back and the COMMIT that follows fails. The transaction is begun by a
// statement or by the driver's manual-commit mode (transaction-manager requests).
TEST(Transactions, XactAbortDecidesWhatAStatementErrorRollsBack) {
    for (const bool abort : {false, true})
        for (const bool driverMode : {false, true}) {
            SCOPED_TRACE(std::string("XACT_ABORT ") + (abort ? "ON" : "OFF") +
                         (driverMode ? ", manual-commit mode" : ", BEGIN TRANSACTION"));
            TestServer db;
            Connection c(db.connectionString()), other(db.connectionString());
            twoRows(c);
            c.exec(std::string("SET XACT_ABORT ") + (abort ? "ON" : "OFF"));
            if (driverMode)
                setAutocommit(c, false);
            else
                c.exec("BEGIN TRANSACTION");
            c.exec("UPDATE T SET v = 0x01 WHERE id = 1");

            Statement s(c);
            const SQLRETURN rc = SQLExecDirect(
                s.handle(),
                sqlText("UPDATE t SET t.v = x.v FROM T AS t JOIN (VALUES (2, 0x02), (3, "
                        "0x0102030405)) AS x(id, v) ON t.id = x.id"),
                SQL_NTS);
            EXPECT_EQ(rc, SQL_ERROR);
            const auto records = diagnostics(SQL_HANDLE_STMT, s.handle());
            ASSERT_FALSE(records.empty());
            EXPECT_EQ(records[0].native, 8152);
            const bool terminated = records.size() > 1 && records[1].native == 3621;
            EXPECT_EQ(terminated, !abort) << "\"The statement has been terminated.\" only when "
                                             "the batch goes on";
            s.check(SQLFreeStmt(s.handle(), SQL_CLOSE));

            EXPECT_EQ(transactionState(c), State(abort ? 0 : 1, abort ? 0 : 1));
            EXPECT_EQ(readWithoutWaiting(other, 2), abort ? kNull : kLocked);
            EXPECT_EQ(readWithoutWaiting(other, 1), abort ? kNull : kLocked);
            auto commit = [&] {
                if (driverMode)
                    check(SQLEndTran(SQL_HANDLE_DBC, c.handle(), SQL_COMMIT), SQL_HANDLE_DBC,
                          c.handle());
                else
                    c.exec("COMMIT TRANSACTION");
            };
            if (abort)
                expectError(commit, 3902, kNoBeginForCommit);
            else
                commit();
            EXPECT_EQ(readWithoutWaiting(other, 1), abort ? kNull : Bytes("\x01"));
            EXPECT_EQ(readWithoutWaiting(other, 2), kNull);
            if (abort && driverMode) {
                // The driver believes it is in a transaction; the server has none, so the next
                // statement commits on its own.
                c.exec("UPDATE T SET v = 0x04 WHERE id = 4");
                EXPECT_EQ(transactionState(c).first, 0);
                EXPECT_EQ(readWithoutWaiting(other, 4), Bytes("\x04"));
            }
        }
}

// SQL Server compiles a statement before it runs it: a name that does not resolve fails the
// statement without XACT_ABORT rolling the transaction back.
TEST(Transactions, XactAbortLeavesTheTransactionOpenAfterACompileError) {
    TestServer db;
    Connection c(db.connectionString());
    twoRows(c);
    c.exec("SET XACT_ABORT ON; BEGIN TRANSACTION; UPDATE T SET v = 0x01 WHERE id = 1");
    expectError([&] { c.exec("UPDATE T SET nope = 0x02 WHERE id = 2"); }, 207,
                "Invalid column name 'nope'.");
    EXPECT_EQ(transactionState(c), State(1, 1));
    c.exec("COMMIT TRANSACTION");
    EXPECT_EQ(c.query("SELECT v FROM T WHERE id = 1").at(0).at(0), Bytes("\x01"));
}

// A cancel (the driver's ATTENTION) ends the statement; with XACT_ABORT ON it also rolls the
// transaction back, with it OFF the transaction stays open.
TEST(Transactions, ACancelRollsBackOnlyUnderXactAbort) {
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(std::string("XACT_ABORT ") + (abort ? "ON" : "OFF"));
        TestServer db;
        Connection c(db.connectionString()), other(db.connectionString());
        twoRows(c);
        c.exec(std::string("SET XACT_ABORT ") + (abort ? "ON" : "OFF") + "; BEGIN TRANSACTION");
        c.exec("UPDATE T SET v = 0x01 WHERE id = 1");
        db.server().setStallAtUpdate(1); // the next UPDATE waits until it is cancelled
        Statement s(c);
        EXPECT_EQ(s.execCancelledAfter("UPDATE T SET v = 0x02 WHERE id = 2", 100ms), "HY008");
        db.server().setStallAtUpdate(-1);
        EXPECT_EQ(transactionState(c).first, abort ? 0 : 1);
        EXPECT_EQ(readWithoutWaiting(other, 1), abort ? kNull : kLocked);
    }
}

// The connection closed by the client or lost inside a transaction: the server undoes the
// transaction before another session can see its rows.
TEST(Transactions, AConnectionThatEndsInsideATransactionIsRolledBack) {
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "the server drops the session" : "the client disconnects");
        TestServer db;
        auto c = std::make_unique<Connection>(db.connectionString());
        Connection other(db.connectionString());
        twoRows(*c);
        c->exec("BEGIN TRANSACTION");
        c->exec("UPDATE t SET t.v = x.v FROM T AS t JOIN (VALUES (1, 0x01), (2, 0x02)) AS x(id, "
                "v) ON t.id = x.id");
        if (cut) {
            db.server().setDropAfterUpdates(1);
            EXPECT_THROW(c->exec("UPDATE T SET v = 0x03 WHERE id = 3"), Error);
        }
        c.reset();
        // Waits for the locks to go, which happens after the rollback.
        other.exec("SET LOCK_TIMEOUT 30000");
        for (const auto& row : other.query("SELECT v FROM T"))
            EXPECT_EQ(row[0], std::nullopt);
    }
}

// At READ COMMITTED another session's SELECT of a row written by an open transaction waits for
// the commit and then reads the committed bytes.
TEST(Transactions, AReaderWaitsForTheCommitAndSeesItsBytes) {
    TestServer db;
    Connection writer(db.connectionString()), reader(db.connectionString());
    twoRows(writer);
    writer.exec("BEGIN TRANSACTION");
    writer.exec("UPDATE t SET t.v = x.v FROM T AS t JOIN (VALUES (1, 0xAB)) AS x(id, v) ON t.id = "
                "x.id");
    EXPECT_EQ(readWithoutWaiting(reader), kLocked);

    reader.exec("SET LOCK_TIMEOUT 30000");
    const std::string select = "SELECT v FROM T WHERE id = 1 -- waiting";
    Bytes seen;
    std::exception_ptr failure;
    std::thread waiting([&] {
        try {
            seen = reader.query(select).at(0).at(0);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    auto arrived = [&] {
        for (const auto& r : db.server().requests())
            if (r.sql == select)
                return true;
        return false;
    };
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (!arrived() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(arrived()) << "the reader's SELECT never reached the server";
    writer.exec("COMMIT TRANSACTION");
    waiting.join();
    if (failure)
        std::rethrow_exception(failure);
    EXPECT_EQ(seen, Bytes("\xAB"));
}

} // namespace
