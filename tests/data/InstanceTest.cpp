// "host\instance" through FreeTDS: the port comes from the stand-in's browser service on UDP 1434
// of 127.0.0.1, the one port FreeTDS asks. Skipped where that port can't be had.
#include "DataLogin.h"
#include "data/Connection.h"
#include "data/DataError.h"
#include "data/Query.h"
#include "standin/Browser.h"
#include "standin/TestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <system_error>

using namespace quillmark::data;

namespace {

// The order of the members matters: the browser is built with the port of db, so db must come
// first. Each test gets a new fixture, so the counts of answers and logins start at zero.
class Instance : public testing::Test {
  protected:
    standin::TestServer db;
    standin::Browser browser{"STANDIN", {{"DEMO", db.port()}}};
    Connection connection;

    void SetUp() override {
        try {
            browser.start();
        } catch (const std::system_error& e) {
            // The skip also leaves SetUp, so neither the login below nor the test body runs.
            GTEST_SKIP() << "the browser service's port is not free here: " << e.what();
        }
        // Each test names the server by its instance.
        testsupport::setLogin(connection, db);
    }
};

// Three ways to write the local host, one with the instance in lower case, must all lead to the
// same port.
TEST_F(Instance, ANamedInstanceIsReachedThroughTheBrowserService) {
    for (const std::u16string server : {u"127.0.0.1\\DEMO", u"(local)\\demo", u".\\DEMO"}) {
        connection.setServer(server);
        ASSERT_NO_THROW(connection.connect());
        Query query(connection);
        query.setSql(u"SELECT 7, CAST(N'x' AS nvarchar(max))");
        query.open();
        EXPECT_EQ(query.field(0).asInteger(), 7);
        // The connection is used again in the next round, which must look the port up afresh.
        connection.disconnect();
    }
    // One answer and one login per round show that no round reused an earlier port.
    EXPECT_EQ(browser.answered(), 3);
    EXPECT_EQ(db.server().logins().size(), 3u);
}

TEST_F(Instance, AnUnknownInstanceIsNamedInTheMessage) {
    connection.setServer(u"127.0.0.1\\NOPE");
    try {
        connection.connect();
        FAIL() << "connected";
    } catch (const DataError& e) {
        EXPECT_THAT(
            e.what(),
            testing::StartsWith(
                "The instance \"NOPE\" on the server \"127.0.0.1\" was not found or was not "
                "accessible. Check that the server and instance names are correct, that SQL Server "
                "and the SQL Server Browser service are running and that the server accepts TCP/IP "
                "connections.\r\n"));
    }
    // Without an answer there is no port to connect to, so no login reaches the server.
    EXPECT_EQ(browser.answered(), 0);
    EXPECT_TRUE(db.server().logins().empty());
}

} // namespace
