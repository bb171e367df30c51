// Only the demo server lets a login in with an empty password.
#include "OdbcClient.h"
#include "standin/Demo.h"
#include "standin/TestServer.h"

#include <gtest/gtest.h>

namespace {

namespace demo = standin::demo;
using standin::TestServer;

// Connects; gives "" when the login succeeded, else every message the server sent with it.
std::string loginRefusal(const std::string& connectionString) {
    const auto refusal = testsupport::odbc::connectionRefusal(connectionString);
    if (!refusal)
        return "";
    std::string messages;
    for (const auto& d : *refusal)
        messages += std::to_string(d.native) + " " + d.text + "\n";
    return messages.empty() ? "refused without a message" : messages;
}

TEST(DemoLogin, TheDemoLoginGetsInWithAnEmptyPasswordAndNoOther) {
    standin::Server server(demo::config());
    server.start();
    EXPECT_EQ(loginRefusal(demo::connectionString(server.port())), "");
    for (const std::string password : {"wrong", " "})
        EXPECT_NE(loginRefusal(demo::connectionString(server.port(), password))
                      .find("18456 [FreeTDS][SQL Server]Login failed for user 'demo'."),
                  std::string::npos)
            << "password \"" << password << "\"";
}

TEST(DemoLogin, AnyOtherServerRefusesAnEmptyPassword) {
    TestServer db;
    EXPECT_NE(loginRefusal(db.connectionString(TestServer::kLogin, ""))
                  .find("18456 [FreeTDS][SQL Server]Login failed for user 'quill'."),
              std::string::npos);

    // Nor can a server be set up with a login that has one, unless it says so.
    standin::Config config = TestServer::defaultConfig();
    config.logins.push_back({"sa", ""});
    EXPECT_THROW(standin::Server{config}, std::invalid_argument);
    config.acceptEmptyPasswords = true;
    standin::Server server(config);
    server.start();
    EXPECT_EQ(loginRefusal(
                  standin::freeTdsConnectionString(server.port(), "sa", "", TestServer::kDatabase)),
              "");
}

} // namespace
