// Only the demo server lets a login in with an empty password.
#include "standin/Demo.h"
#include "standin/Odbc.h"
#include "standin/TestServer.h"

#include <gtest/gtest.h>

namespace {

namespace demo = standin::demo;
using standin::TestServer;

// Connects; gives "" when the login succeeded, else every message the server sent with it.
std::string loginRefusal(const std::string& connectionString) {
    standin::odbc::Environment env;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_DBC, env.handle(), &dbc);
    std::string cs = connectionString;
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()),
                                          SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    std::string messages;
    if (SQL_SUCCEEDED(rc)) {
        SQLDisconnect(dbc);
    } else {
        for (SQLSMALLINT i = 1;; ++i) {
            SQLCHAR state[6], text[1024];
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, i, state, &native, text,
                                             sizeof text, &length)))
                break;
            messages += std::to_string(native) + " " + reinterpret_cast<char*>(text) + "\n";
        }
        if (messages.empty())
            messages = "refused without a message";
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return messages;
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
    EXPECT_EQ(loginRefusal(standin::freeTdsConnectionString(server.port(), "UID=sa;PWD=;")), "");
}

} // namespace
