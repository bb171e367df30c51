// The connection's own rules against the stand-in, without the window.
#include "DataLogin.h"
#include "OdbcClient.h"
#include "data/Connection.h"
#include "data/DataError.h"
#include "data/Query.h"
#include "standin/TestServer.h"

#include <gtest/gtest.h>

using namespace quillmark::data;
using testsupport::u16;

namespace {

class Session : public testing::Test {
  protected:
    standin::TestServer db;
    Connection connection;

    // No database: the login's default.
    void SetUp() override { testsupport::setLogin(connection, db, ""); }
};

} // namespace

TEST_F(Session, AnotherDatabaseSwitchesTheOpenSession) {
    testsupport::odbc::Connection seed(db.connectionString(
        standin::TestServer::kLogin, standin::TestServer::kPassword, "master", "7.4"));
    seed.exec("CREATE TABLE only_in_master (id int PRIMARY KEY, src nvarchar(max) NULL)");
    seed.exec("INSERT INTO only_in_master (id, src) VALUES (5, NULL)");

    connection.connect();
    Query query(connection);
    query.setSql(u"SELECT [id], [src] FROM [only_in_master]");
    EXPECT_THROW(query.open(), DataError);

    connection.setDatabase(u" master ");
    EXPECT_TRUE(connection.connected());
    connection.connect();
    EXPECT_TRUE(connection.connected());
    query.setSql(u"SELECT [id], [src] FROM [only_in_master]");
    query.open();
    ASSERT_FALSE(query.eof());
    EXPECT_EQ(query.field(0).asInteger(), 5);
    EXPECT_TRUE(query.field(1).asBlob().isNull());
    query.next();
    EXPECT_TRUE(query.eof());
}

TEST_F(Session, EqualValuesKeepTheSessionDifferentOnesCloseIt) {
    connection.connect();
    connection.setServer(u16(db.serverName()));
    connection.setUsername(u16(standin::TestServer::kLogin));
    connection.setDatabase(u"");
    EXPECT_TRUE(connection.connected());
    connection.setUsername(u"someone else");
    EXPECT_FALSE(connection.connected());
    connection.setUsername(u16(standin::TestServer::kLogin));
    connection.connect();
    connection.setAuthentication(Authentication::Server);
    EXPECT_FALSE(connection.connected())
        << "every assignment of the authentication closes the session";
}

// A count beyond 32 bits (a table of more than 2^31 rows) is read whole.
TEST_F(Session, ACountBeyondThirtyTwoBitsIsReadWhole) {
    connection.connect();
    Query query(connection);
    query.setSql(u"SELECT CAST(3000000000 AS bigint), CAST(-5 AS bigint)");
    query.open();
    EXPECT_EQ(query.field(0).asBigInteger(), 3000000000LL);
    EXPECT_EQ(query.field(1).asBigInteger(), -5);
    EXPECT_THROW(query.field(0).asInteger(), FieldError); // a key it could not be
}
