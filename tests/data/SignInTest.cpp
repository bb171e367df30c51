// What each kind of sign-in sends and what a typed value reaches the server as, shown by whole
// runs: Windows authentication sends no login, every character of a login, password and database
// arrives, the local server and the database of each run.
#include "FilledTable.h"
#include "RunOverStandIn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testsupport;
using namespace quillmark;

// The login and password set before would be accepted: a run that got in with them would convert
// the row.
TEST(SignIn, WindowsAuthenticationSendsNoLogin) {
    StandIn server;
    Sql sql(server.port());
    fillTable(sql, 1, 3);

    Runner runner;
    runner.connection.setUsername(u16(kLogin));
    runner.connection.setPassword(u16(kPassword));
    Login l{server.serverName()};
    l.authentication = data::Authentication::Windows;
    EXPECT_NE(runner.failure(l), "");
    EXPECT_EQ(sql.value("SELECT dst FROM t WHERE id = 1"), std::nullopt);
    int typedLogins = 0;
    for (const auto& login : server.server().logins()) {
        typedLogins += login.user == kLogin;
        if (login.integratedSecurity) {
            EXPECT_FALSE(login.passwordSent);
        }
    }
    EXPECT_EQ(typedLogins, 1); // the test's own session only
}

TEST(SignIn, SwitchingTheAuthenticationBetweenRunsTakesEffect) {
    StandIn server;
    Sql sql(server.port());
    fillTable(sql, 2, 3);
    Runner runner;
    Login sqlLogin{server.serverName()};
    Login windows = sqlLogin;
    windows.authentication = data::Authentication::Windows;

    EXPECT_EQ(runner.run(sqlLogin), 2);
    // The open SQL-login session is not reused for a Windows-authenticated run.
    EXPECT_NE(runner.failure(windows), "");
    EXPECT_EQ(runner.run(sqlLogin), 2);
}

// What is typed reaches the server as typed, characters of the connection string's own syntax
// included; an empty login is "sa" with an empty password.
TEST(SignIn, LoginPasswordAndDatabaseKeepEveryCharacter) {
    struct Case {
        std::string login, password, database;
        standin::Login accepted;
    };
    const std::vector<Case> cases = {
        {"us{e=r;x", "p{a;s=s", "d;b{=x", {"us{e=r;x", "p{a;s=s"}},
        {"u}ser", "pa}ss{=", "d}b", {"u}ser", "pa}ss{="}},
        {"", "", kDatabase, {"sa", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login);
        standin::Config config = standInConfig();
        config.logins.push_back(c.accepted);
        config.acceptEmptyPasswords = c.password.empty();
        if (c.database != kDatabase)
            config.databases.push_back(c.database);
        StandIn server(config);
        Sql sql(server.port(), c.database);
        fillTable(sql, 1, 2);

        Runner runner;
        EXPECT_EQ(runner.failure({server.serverName(), c.database, data::Authentication::Server,
                                  c.login, c.password}),
                  "");
        expectConverted(sql, 1, 2);
    }
}

// What the driver can't be given safely is refused before anything is sent.
TEST(SignIn, AValueTheDriverCannotCarryIsRefusedUnsent) {
    StandIn server;
    Runner runner;
    Login l{server.serverName()};
    l.password = "a};UID=sa";
    EXPECT_EQ(runner.failure(l), "The password holds both \"}\" and \";\" (or begins with \"{\"), "
                                 "which the FreeTDS driver cannot be given safely");
    EXPECT_TRUE(server.server().logins().empty());
}

// An empty server name, "(local)" and "." reach the local default server, on port 1433.
TEST(SignIn, AnEmptyServerNameMeansTheLocalServer) {
    standin::Config config = standInConfig();
    config.port = 1433;
    std::optional<StandIn> server;
    try {
        server.emplace(config);
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "port 1433 is in use here";
    }
    Sql sql(server->port());
    fillTable(sql, 1, 2);
    Runner runner;
    for (const std::string name : {"", "(local)", "."}) {
        SCOPED_TRACE(name);
        sql.exec("UPDATE t SET dst = NULL");
        EXPECT_EQ(runner.failure({name}), "");
        expectConverted(sql, 1, 2);
    }
}

// Every run logs in afresh (the authentication is set each time), so the next run uses the database
// now named.
TEST(SignIn, ASecondRunInAnotherDatabaseWritesThere) {
    standin::Config config = standInConfig();
    config.databases.push_back("other");
    StandIn server(config);
    Sql work(server.port());
    Sql other(server.port(), "other");
    fillTable(work, 1, 2);
    fillTable(other, 2, 3);

    Runner runner;
    EXPECT_EQ(runner.run({server.serverName()}), 1);
    EXPECT_EQ(runner.run({server.serverName(), "other"}), 2);
    expectConverted(other, 2, 3);
    EXPECT_THAT(runner.failure({server.serverName(), "nowhere"}), testing::HasSubstr("nowhere"));
}
