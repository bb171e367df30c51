// How a run uses its sessions, without the window: a server cursor that never blocks the writes,
// the fallback for engines without cursors, TEXTSIZE, and what each kind of authentication sends.
#include "RunOverStandIn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace runtest;
using namespace quillmark;

namespace {

void fillTable(Sql& sql, int rows, std::size_t units) {
    sql.exec(
        "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    for (int id = 1; id <= rows; ++id)
        sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)",
                     {id, std::u16string(units, static_cast<char16_t>(u'a' + id % 26))});
}

void expectConverted(Sql& sql, int rows, std::size_t units) {
    for (int id = 1; id <= rows; ++id)
        EXPECT_EQ(sql.value("SELECT dst FROM t WHERE id = " + std::to_string(id)),
                  Bytes(units, static_cast<std::uint8_t>('a' + id % 26)))
            << "row " << id;
}

int countRequests(StandIn& server, const std::string& procedure, const std::string& sql) {
    int n = 0;
    for (const auto& request : server.server().requests())
        n += request.procedure == procedure && request.sql == sql;
    return n;
}

const std::string kSelect = "SELECT [id], [src] FROM [t]";

} // namespace

TEST(RunSession, RowsThatFillTheSocketBuffersConvertWithoutBlocking) {
    standin::Config config = standInConfig();
    config.sendBufferBytes = 4096;
    StandIn server(config);
    Sql sql(server.port());
    constexpr int rows = 120;
    constexpr std::size_t units = 40000; // 80 KB a row, far more than the buffers hold
    fillTable(sql, rows, units);

    Runner runner;
    EXPECT_EQ(runner.run({server.serverName()}), rows);
    expectConverted(sql, rows, units);

    // Read through a server cursor; the UPDATE prepared once and executed for every row.
    int prepared = 0, executed = 0;
    for (const auto& request : server.server().requests()) {
        prepared += request.procedure == "sp_prepexec";
        executed += request.procedure == "sp_execute";
    }
    EXPECT_EQ(countRequests(server, "sp_cursoropen", kSelect), 1);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(executed, rows - 1);
}

// The same rows read as a default result set on one session, written from another: the writer
// waits on the reader's page locks while the reader waits for the client. That is what the server
// cursor avoids.
TEST(RunSession, WithoutACursorTheSameRowsBlockTheWrites) {
    standin::Config config = standInConfig();
    config.sendBufferBytes = 4096;
    config.lockTimeout = std::chrono::milliseconds(500);
    StandIn server(config);
    server.server().setRefuseCursors(true);
    Sql sql(server.port());
    fillTable(sql, 120, 40000);

    Runner runner;
    EXPECT_THAT(runner.failure({server.serverName()}),
                testing::HasSubstr("Lock request time out period exceeded."));
}

TEST(RunSession, AServerWithoutServerCursorsStillGetsItsTableConverted) {
    StandIn server;
    server.server().setRefuseCursors(true);
    Sql sql(server.port());
    fillTable(sql, 30, 10);

    Runner runner;
    EXPECT_EQ(runner.run({server.serverName()}), 30);
    expectConverted(sql, 30, 10);
    // The SELECT came again as a plain batch, the writes on a second login.
    EXPECT_EQ(countRequests(server, "", kSelect), 1);
    int logins = 0;
    for (const auto& login : server.server().logins())
        logins += login.user == kLogin;
    EXPECT_EQ(logins, 3); // the test's own session, the run's two
}

// When the plain result set fails as well, its error is the one reported.
TEST(RunSession, WithoutCursorsTheSecondAttemptsErrorIsReported) {
    StandIn server;
    server.server().setRefuseCursors(true);
    Runner runner;
    Login l{server.serverName()};
    l.table = u"nosuch";
    const std::string error = runner.failure(l);
    EXPECT_THAT(error, testing::HasSubstr("Invalid object name 'nosuch'."));
    EXPECT_THAT(error, testing::Not(testing::HasSubstr("sp_cursoropen")));
}

// The login and password set before would be accepted: a run that got in with them would convert
// the row.
TEST(RunSession, WindowsAuthenticationSendsNoLogin) {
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

TEST(RunSession, SwitchingTheAuthenticationBetweenRunsTakesEffect) {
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
TEST(RunSession, LoginPasswordAndDatabaseKeepEveryCharacter) {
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
TEST(RunSession, AValueTheDriverCannotCarryIsRefusedUnsent) {
    StandIn server;
    Runner runner;
    Login l{server.serverName()};
    l.password = "a};UID=sa";
    EXPECT_EQ(runner.failure(l), "The password holds both \"}\" and \";\" (or begins with \"{\"), "
                                 "which the FreeTDS driver cannot be given safely");
    EXPECT_TRUE(server.server().logins().empty());
}

// An empty server name, "(local)" and "." reach the local default server, on port 1433.
TEST(RunSession, AnEmptyServerNameMeansTheLocalServer) {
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
TEST(RunSession, ASecondRunInAnotherDatabaseWritesThere) {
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

// SQL Server cuts a SELECT's large values to the session's TEXTSIZE, 4096 bytes unless the client
// sets more; the run's sessions set more, so long values are narrowed whole on either path.
class RunSessionLargeValues : public testing::TestWithParam<bool> {};

TEST_P(RunSessionLargeValues, AreNarrowedWhole) {
    const bool withoutCursors = GetParam();
    StandIn server;
    server.server().setRefuseCursors(withoutCursors);
    Sql sql(server.port());
    sql.exec(
        "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    // Just over the default, then 3 MB; letters with an accented one now and then, so a cut or a
    // shifted part shows.
    const std::vector<std::size_t> lengths = {2049, 3 * 1024 * 1024 / 2};
    std::vector<Bytes> expected;
    for (std::size_t row = 0; row < lengths.size(); ++row) {
        std::u16string text(lengths[row], u'\0');
        Bytes narrowed(lengths[row]);
        for (std::size_t i = 0; i < text.size(); ++i) {
            text[i] = i % 7 == 0 ? u'\u00E9' : static_cast<char16_t>(u'a' + (row + i) % 26);
            narrowed[i] =
                static_cast<std::uint8_t>(text[i]); // code page 1252 keeps both as they are
        }
        sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)", {static_cast<int>(row + 1), text});
        expected.push_back(std::move(narrowed));
    }

    Runner runner;
    EXPECT_EQ(runner.run({server.serverName()}), 2);
    for (std::size_t row = 0; row < expected.size(); ++row) {
        const auto written = sql.value("SELECT dst FROM t WHERE id = " + std::to_string(row + 1));
        ASSERT_TRUE(written) << "row " << row + 1;
        EXPECT_EQ(written->size(), expected[row].size()) << "row " << row + 1;
        EXPECT_TRUE(*written == expected[row]) << "row " << row + 1;
    }
    // The path taken, and every session (the test's own and the run's) lifted the limit.
    EXPECT_EQ(countRequests(server, "sp_cursoropen", kSelect), 1); // tried first either way
    EXPECT_EQ(countRequests(server, "", kSelect), withoutCursors ? 1 : 0);
    EXPECT_EQ(countRequests(server, "", "SET TEXTSIZE 2147483647"),
              static_cast<int>(server.server().logins().size()));
    EXPECT_EQ(server.server().logins().size(), withoutCursors ? 3u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Paths, RunSessionLargeValues, testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "WithoutCursors" : "ThroughTheServerCursor");
});
