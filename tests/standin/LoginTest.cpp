/*
 * Connects to a test server through ODBC and checks who gets in, what a refused client is told,
 * and what the server records. Each test starts its own server and takes the connection string
 * from it, so state such as tables or the refuse-logins switch stays within one test. The refusals
 * are a parameter table run through a single test body. The later tests go behind the driver
 * through db.server(), to switch faults, read the journal, or stop and restart the server.
 */
#include "OdbcClient.h"
#include "standin/TestServer.h"

#include <gtest/gtest.h>

namespace {

using standin::TestServer;
using testsupport::odbc::Connection;
using testsupport::odbc::Error;

TEST(Login, RightPasswordConnectsToTheNamedDatabase) {
    TestServer db;
    Connection c(db.connectionString());
    testsupport::odbc::Statement s(c);
    s.check(SQLExecDirect(s.handle(), testsupport::odbc::sqlText("SELECT DB_NAME()"), SQL_NTS));
    s.check(SQLFetch(s.handle()));
    EXPECT_EQ(s.data(1, SQL_C_CHAR), std::optional<std::string>("quilldb"));
}

// One refused login. The connection string is a function because it depends on the server, which
// exists only once the test body runs. A plain function pointer means the lambdas in the table can
// capture nothing.
struct Refusal {
    const char* name;
    std::string (*connectionString)(const TestServer&);
    SQLINTEGER native;
    std::string text;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class LoginRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(LoginRefused, WithSqlServersErrorAndText) {
    TestServer db;
    // The driver puts its own "Unable to connect" first; the server's messages follow.
    const auto refusal = testsupport::odbc::connectionRefusal(GetParam().connectionString(db));
    // Must stop the test here when the login got through, since the loop below dereferences the
    // optional.
    ASSERT_TRUE(refusal) << "connected";
    // Number and text have to match on the same record. Comparing only the end of the text lets
    // the driver put its own prefixes in front.
    bool found = false;
    for (const auto& d : *refusal)
        found |=
            d.native == GetParam().native && d.text.ends_with("[SQL Server]" + GetParam().text);
    EXPECT_TRUE(found) << GetParam().native << " " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginRefused,
    ::testing::Values(
        Refusal{"WrongPassword",
                [](const TestServer& s) { return s.connectionString(TestServer::kLogin, "wrong"); },
                18456, "Login failed for user 'quill'."},
        Refusal{"UnknownLogin", [](const TestServer& s) { return s.connectionString("nobody"); },
                18456, "Login failed for user 'nobody'."},
        Refusal{"UnknownDatabase",
                [](const TestServer& s) {
                    // Login and password are right here, so the database name alone causes the
                    // refusal, and the error is 4060 instead of 18456.
                    return s.connectionString(TestServer::kLogin, TestServer::kPassword, "nodb");
                },
                4060, "Cannot open database \"nodb\" requested by the login. The login failed."},
        Refusal{"IntegratedSecurity",
                [](const TestServer& s) {
                    // A domain login makes FreeTDS ask for integrated (NTLM) security.
                    return s.connectionString("DOMAIN\\someone", "x");
                },
                18452,
                "Login failed. The login is from an untrusted domain and cannot be used with "
                "Integrated "
                "authentication."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Login, RefusedWhileTheFaultIsOn) {
    TestServer db;
    // The switch acts on the running server: the same connection string fails while it is on and
    // works once it is off.
    db.server().setRefuseLogins(true);
    EXPECT_THROW(Connection c(db.connectionString()), Error);
    db.server().setRefuseLogins(false);
    EXPECT_NO_THROW(Connection c(db.connectionString()));
}

TEST(Login, SeveralServersAndSessionsAtOnce) {
    TestServer a, b;
    ASSERT_NE(a.port(), b.port());
    Connection a1(a.connectionString()), a2(a.connectionString()), b1(b.connectionString());
    a1.exec("CREATE TABLE t (k int)");
    a2.exec("INSERT INTO t VALUES (1)");
    EXPECT_EQ(a1.query("SELECT k FROM t").size(), 1u);
    EXPECT_THROW(b1.exec("SELECT k FROM t"), Error); // b has its own databases
}

TEST(Login, OlderProtocolVersionsWork) {
    TestServer db;
    for (const char* version : {"7.2", "7.3"}) {
        Connection c(db.connectionString(TestServer::kLogin, TestServer::kPassword,
                                         TestServer::kDatabase, version));
        EXPECT_EQ(c.query("SELECT 1").size(), 1u) << version;
    }
}

} // namespace

namespace {

TEST(Journal, RecordsLoginsWithoutPasswordsAndTheRequests) {
    TestServer db;
    {
        // The scope closes this connection before the journal is read. It is the only one made, so
        // exactly one login is expected below.
        Connection c(db.connectionString());
        c.exec("CREATE TABLE t (k int)");
    }
    auto logins = db.server().logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].user, "quill");
    EXPECT_TRUE(logins[0].passwordSent);
    EXPECT_FALSE(logins[0].integratedSecurity);
    EXPECT_EQ(logins[0].database, "quilldb");
    EXPECT_EQ(logins[0].tdsVersion, 0x74000004u);
    bool seen = false;
    // A plain batch is recorded with an empty procedure name and its SQL text as sent.
    for (const auto& r : db.server().requests())
        seen |= r.procedure.empty() && r.sql == "CREATE TABLE t (k int)";
    EXPECT_TRUE(seen);
}

} // namespace

namespace {

TEST(Server, StopsAndStartsAgainKeepingItsTables) {
    TestServer db;
    {
        Connection c(db.connectionString());
        c.exec("CREATE TABLE t (k int PRIMARY KEY)");
        c.exec("INSERT INTO t VALUES (1)");
    }
    db.server().stop();
    db.server().start();
    Connection c(db.connectionString());
    // Updating by key and reading the new key back shows that the row survived the restart and can
    // still be written.
    c.exec("UPDATE t SET k = 2 WHERE k = 1");
    EXPECT_EQ(c.query("SELECT k FROM t WHERE k = 2").size(), 1u);
}

} // namespace
