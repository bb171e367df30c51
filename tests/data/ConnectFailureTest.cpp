#include "ConnectionFailure.h"
#include "ConnectionString.h"
#include "data/Connection.h"
#include "data/DataError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quillmark::data;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Nothing listens on port 1 of the loopback: the driver's own words come back, without the
// "[vendor][driver]" prefixes, and the typed values never break the connection string apart.
TEST(ConnectFailure, UnreachableServerGivesTheDriversMessage) {
    Connection c;
    c.setServer(u"127.0.0.1,1");
    c.setAuthentication(Authentication::Server);
    c.setUsername(u"u}};DRIVER={nothing");
    c.setPassword(u"p}w;DSN=x");
    try {
        c.connect();
        FAIL() << "connected";
    } catch (const DataError& e) {
        const std::string message = e.what();
        EXPECT_THAT(message, Not(StartsWith("[")));
        EXPECT_THAT(message, Not(HasSubstr("Data source name")));
        EXPECT_THAT(message, Not(HasSubstr("p}w")));
        EXPECT_FALSE(message.empty());
        std::cerr << "message: " << message << "\n";
    }
    EXPECT_FALSE(c.connected());
}

// The sentence that leads a connect that never reached a server, for each driver's way of naming
// the server; the same failures through FreeTDS against the stand-in are in FailedConnectTest.cpp.

namespace {

const std::string kCheckName = " Check that the name is correct, that SQL Server is running and "
                               "that it accepts TCP/IP connections.";
const std::string kCheckPort =
    " Check that the name and the port are correct, that SQL Server is running and that it "
    "accepts TCP/IP connections on that port.";
const std::string kCheckInstance =
    " Check that the server and instance names are correct, that SQL Server and the SQL "
    "Server Browser service are running and that the server accepts TCP/IP connections.";

TEST(ConnectionFailure, NamesWhatTheConnectionStringHad) {
    const std::u16string freeTds = u"FreeTDS", microsoft = u"ODBC Driver 18 for SQL Server";
    struct Case {
        std::u16string driver, typed;
        Unreached how;
        std::string lead;
    };
    const std::vector<Case> cases = {
        {freeTds, u"", Unreached::NotAccessible,
         "The server \"127.0.0.1\" was not found or was not accessible on port 1433." + kCheckPort},
        {freeTds, u"db1\\SQLEXPRESS,1500", Unreached::NotAccessible,
         "The server \"db1\" was not found or was not accessible on port 1500." + kCheckPort},
        {freeTds, u".\\SQLEXPRESS", Unreached::NotAccessible,
         "The instance \"SQLEXPRESS\" on the server \"127.0.0.1\" was not found or was not "
         "accessible." +
             kCheckInstance},
        {freeTds, u"db1", Unreached::TimedOut,
         "The server \"db1\" did not answer the login on port 1433 within 15 seconds." +
             kCheckPort},
        {microsoft, u"(local)", Unreached::NotAccessible,
         "The server \"(local)\" was not found or was not accessible." + kCheckName},
        {microsoft, u"db1\\SQLEXPRESS", Unreached::TimedOut,
         "The instance \"SQLEXPRESS\" on the server \"db1\" did not answer the login within 15 "
         "seconds." +
             kCheckInstance},
        {microsoft, u"db1.example,1500", Unreached::NameUnknown,
         "The server \"db1.example\" was not found: no address is known for that name. Check that "
         "the server name is "
         "correct."},
    };
    for (const Case& c : cases) {
        const ServerName tried = serverForDriver(c.driver, parseServerName(c.typed));
        EXPECT_EQ(unreachedServer(c.how, tried, 15), c.lead);
    }
}

// What the records of a failed connect say about whether a server was reached at all.
TEST(ConnectionFailure, OnlyConnectsThatReachedNoServerGetTheSentence) {
    using States = std::vector<std::string>;
    struct Case {
        const char* what;
        States states;
        bool resolves;
        Unreached how;
    };
    const std::vector<Case> cases = {
        {"FreeTDS, nothing listens", {"08S01", "08001"}, true, Unreached::NotAccessible},
        {"FreeTDS, the login timed out", {"HYT00", "08001"}, true, Unreached::TimedOut},
        {"FreeTDS, an unknown host", {"08001", "01000"}, false, Unreached::NameUnknown},
        {"FreeTDS, a refused Kerberos sign-in", {"08001", "01000"}, true, Unreached::No},
        {"Microsoft, nothing listens", {"08001", "HYT00", "08001"}, true, Unreached::NotAccessible},
        {"Microsoft, an unknown host", {"08001", "HYT00", "08001"}, false, Unreached::NameUnknown},
        {"the server refused the login", {"42000", "08001"}, false, Unreached::No},
        {"the server is paused", {"42000", "08001"}, true, Unreached::No},
        {"no records", {}, false, Unreached::No},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyConnectFailure(c.states, [&] { return c.resolves; }), c.how) << c.what;
}

TEST(ConnectionFailure, TheLostLinkSentenceLeadsOnce) {
    const DataError first = lostLink(DataError("Unknown error", "HY000", 0));
    EXPECT_STREQ(first.what(), "The connection to the server was lost.\r\nUnknown error");
    EXPECT_EQ(first.sqlState(), "HY000");
    EXPECT_STREQ(lostLink(first).what(), first.what());
}

// Each state that says the link broke, on its own: the failure is told as a lost connection, and
// what the server did with the statement is unknown. Any other state is the statement's own
// failure, whose outcome the server told.
TEST(ConnectionFailure, EachStateOfABrokenLinkIsALostConnection) {
    const struct {
        const char* state;
        bool lost;
    } cases[] = {
        {"08S01", true},  {"08007", true},  {"08003", true},  {"HY000", false},
        {"08001", false}, {"22001", false}, {"42S02", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isLostLinkState(c.state), c.lost) << c.state;
        EXPECT_EQ(leavesOutcomeUnknown(DataError("Communication link failure", c.state, 0)), c.lost)
            << c.state;
    }
    // A cancel leaves the outcome unknown too, as does a message that says the link was lost.
    EXPECT_TRUE(leavesOutcomeUnknown(DataError("Operation canceled", "HY008", 0)));
    EXPECT_TRUE(leavesOutcomeUnknown(lostLink(DataError("Unknown error", "HY000", 0))));
}

} // namespace
