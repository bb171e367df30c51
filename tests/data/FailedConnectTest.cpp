// Connects that fail against the stand-in through FreeTDS: a server that can't be reached gets a
// sentence in SQL Server users' words naming what was tried, then the driver's own text; a refused
// login or a missing database the server's words. Never the password typed, never the driver's
// "[vendor][driver]" prefixes.
#include "DataLogin.h"
#include "StandInSql.h"
#include "data/Connection.h"
#include "data/DataError.h"

#include <chrono>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace testsupport;
using namespace quillmark::data;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

const std::string kCheckPort =
    " Check that the name and the port are correct, that SQL Server is running and that it "
    "accepts TCP/IP connections on that port.";

struct FailedConnect {
    const char* name;
    // Sets up the server and gives the server name to type.
    std::function<std::string(StandIn&)> arrange;
    std::string database = kDatabase, password = kPassword;
    // The sentence that leads, before "\r\n"; nothing when the server's words lead.
    std::function<std::string(StandIn&)> lead = {};
    std::vector<std::string> says = {}; // somewhere in the message
    friend void PrintTo(const FailedConnect& c, std::ostream* out) { *out << c.name; }
};

class ConnectFails : public testing::TestWithParam<FailedConnect> {
  protected:
    StandIn server;
};

TEST_P(ConnectFails, WithAMessageAUserCanActOn) {
    const FailedConnect& c = GetParam();
    Connection connection;
    testsupport::setLogin(connection, c.arrange(server), c.database, kLogin, c.password);
    std::string message;
    try {
        connection.connect();
        FAIL() << "connected";
    } catch (const DataError& e) {
        message = e.what();
    }
    EXPECT_FALSE(connection.connected());
    if (c.lead) {
        EXPECT_THAT(message, StartsWith(c.lead(server) + "\r\n"));
    }
    for (const std::string& words : c.says)
        EXPECT_THAT(message, HasSubstr(words));
    EXPECT_THAT(message, Not(StartsWith("[")));
    EXPECT_THAT(message, Not(HasSubstr("[FreeTDS]")));
    EXPECT_THAT(message, Not(HasSubstr(c.password)));
}

std::string at(StandIn& s) {
    return s.serverName();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectFails,
    testing::Values(
        FailedConnect{.name = "closed_port",
                      .arrange = [](StandIn&) { return std::string("127.0.0.1,1"); },
                      .lead =
                          [](StandIn&) {
                              return "The server \"127.0.0.1\" was not found or was not "
                                     "accessible on port 1." +
                                     kCheckPort;
                          },
                      .says = {"Unable to connect"}},
        FailedConnect{.name = "name_that_does_not_resolve",
                      .arrange = [](StandIn&) { return std::string("nosuchhost.invalid"); },
                      .lead =
                          [](StandIn&) {
                              return std::string("The server \"nosuchhost.invalid\" was not "
                                                 "found: no address is known for that name. "
                                                 "Check that the server name is correct.");
                          },
                      .says = {"Unable to connect to data source"}},
        // No browser service answers for it (as SQL Server's own stays silent): FreeTDS asks for
        // 16 s.
        FailedConnect{
            .name = "unknown_instance",
            .arrange = [](StandIn&) { return std::string("127.0.0.1\\NOPE"); },
            .lead =
                [](StandIn&) {
                    return std::string(
                        "The instance \"NOPE\" on the server \"127.0.0.1\" was not found or was "
                        "not accessible. Check that the server and instance names are correct, "
                        "that SQL Server and the SQL Server Browser service are running and that "
                        "the server accepts TCP/IP connections.");
                },
            .says = {"Unable to connect"}},
        // The server takes the connection and never answers the login: 15 s.
        FailedConnect{.name = "login_that_times_out",
                      .arrange =
                          [](StandIn& s) {
                              s.server().setResponseDelay(std::chrono::seconds(60));
                              return s.serverName();
                          },
                      .lead =
                          [](StandIn& s) {
                              return "The server \"127.0.0.1\" did not answer the login on port " +
                                     std::to_string(s.port()) + " within 15 seconds." + kCheckPort;
                          },
                      .says = {"Timeout expired"}},
        // The server's messages, joined by CR LF.
        FailedConnect{.name = "login_refused",
                      .arrange = at,
                      .password = "wrong",
                      .says = {"Login failed for user 'tester'.", "\r\n"}},
        FailedConnect{
            .name = "no_such_database", .arrange = at, .database = "nowhere", .says = {"nowhere"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
