// How a run uses its sessions: a server cursor that never blocks the writes, the fallback for
// engines without cursors, and what each kind of authentication sends.
#include "RunSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace runtest;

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

} // namespace

TEST(RunSession, RowsThatFillTheSocketBuffersConvertWithoutBlocking) {
    standin::Config config = standInConfig();
    config.sendBufferBytes = 4096;
    StandIn server(config);
    Sql sql(server.server.port());
    constexpr int rows = 120;
    constexpr std::size_t units = 40000; // 80 KB a row, far more than the buffers hold
    fillTable(sql, rows, units);

    RunWindow window;
    window.fill(server, "t", "id", "src", "dst");
    window.start();

    EXPECT_TRUE(window.boxes.empty())
        << (window.boxes.empty() ? "" : window.boxes[0].text.toStdString());
    EXPECT_EQ(window.status(), QStringLiteral("Processed %1 items...").arg(rows));
    expectConverted(sql, rows, units);

    // Read through a server cursor; the UPDATE prepared once and executed for every row.
    int cursors = 0, prepared = 0, executed = 0;
    for (const auto& request : server.server.requests()) {
        cursors +=
            request.procedure == "sp_cursoropen" && request.sql == "SELECT [id], [src] FROM [t]";
        prepared += request.procedure == "sp_prepexec";
        executed += request.procedure == "sp_execute";
    }
    EXPECT_EQ(cursors, 1);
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
    server.server.setRefuseCursors(true);
    Sql sql(server.server.port());
    fillTable(sql, 120, 40000);

    RunWindow window;
    window.fill(server, "t", "id", "src", "dst");
    window.start();
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_THAT(window.boxes[0].text.toStdString(),
                testing::HasSubstr("Lock request time out period exceeded."));
}

TEST(RunSession, AServerWithoutServerCursorsStillGetsItsTableConverted) {
    StandIn server;
    server.server.setRefuseCursors(true);
    Sql sql(server.server.port());
    fillTable(sql, 30, 10);

    RunWindow window;
    window.fill(server, "t", "id", "src", "dst");
    window.start();

    EXPECT_TRUE(window.boxes.empty())
        << (window.boxes.empty() ? "" : window.boxes[0].text.toStdString());
    EXPECT_EQ(window.status(), "Processed 30 items...");
    expectConverted(sql, 30, 10);
    // The SELECT came again as a plain batch, the writes on a second login.
    int batches = 0;
    for (const auto& request : server.server.requests())
        batches += request.procedure.empty() && request.sql == "SELECT [id], [src] FROM [t]";
    EXPECT_EQ(batches, 1);
    int logins = 0;
    for (const auto& login : server.server.logins())
        logins += login.user == kLogin;
    EXPECT_EQ(logins, 3); // the test's own session, the run's two
}

// The typed login would be accepted: a run that got in with it would convert the row.
TEST(RunSession, WindowsAuthenticationSendsNoLogin) {
    StandIn server;
    Sql sql(server.server.port());
    fillTable(sql, 1, 3);

    RunWindow window;
    window.fill(server, "t", "id", "src", "dst");
    window.form.rbAuthWin->setChecked(true);
    window.start();

    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_THAT(window.boxes[0].text.toStdString(),
                testing::StartsWith("Error connecting to server: "));
    EXPECT_EQ(window.status(), "");
    EXPECT_EQ(sql.value("SELECT dst FROM t WHERE id = 1"), std::nullopt);
    // The boxes keep what was typed, and nothing of it reached the server.
    EXPECT_EQ(window.form.edtLogin->text().toStdString(), kLogin);
    int typedLogins = 0;
    for (const auto& login : server.server.logins()) {
        typedLogins += login.user == kLogin;
        if (login.integratedSecurity) {
            EXPECT_FALSE(login.passwordSent);
        }
    }
    EXPECT_EQ(typedLogins, 1); // the test's own session only
}

TEST(RunSession, SwitchingTheAuthenticationBetweenRunsTakesEffect) {
    StandIn server;
    Sql sql(server.server.port());
    fillTable(sql, 2, 3);
    RunWindow window;
    window.fill(server, "t", "id", "src", "dst");

    window.start();
    ASSERT_TRUE(window.boxes.empty());
    EXPECT_EQ(window.status(), "Processed 2 items...");

    // The open SQL-login session is not reused for a Windows-authenticated run.
    window.form.rbAuthWin->setChecked(true);
    window.start();
    EXPECT_EQ(window.boxes.size(), 1u);

    window.boxes.clear();
    window.form.rbAuthSQL->setChecked(true);
    window.start();
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(window.status(), "Processed 2 items...");
}

TEST(RunSession, SqlLoginWithEmptyBoxesIsSaWithAnEmptyPassword) {
    standin::Config config = standInConfig();
    config.logins.push_back({"sa", ""});
    config.acceptEmptyPasswords = true;
    StandIn server(config);
    Sql sql(server.server.port());
    fillTable(sql, 1, 3);

    RunWindow window;
    window.fill(server, "t", "id", "src", "dst");
    window.form.edtLogin->clear();
    window.form.edtPW->clear();
    window.start();
    EXPECT_TRUE(window.boxes.empty())
        << (window.boxes.empty() ? "" : window.boxes[0].text.toStdString());
    expectConverted(sql, 1, 3);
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
    Sql sql(server->server.port());
    fillTable(sql, 1, 2);
    RunWindow window;
    for (const QString name : {"", "(local)", "."}) {
        sql.exec("UPDATE t SET dst = NULL");
        window.fill(*server, "t", "id", "src", "dst");
        window.form.edtServer->setText(name);
        window.start();
        EXPECT_TRUE(window.boxes.empty()) << name.toStdString();
        window.boxes.clear();
        expectConverted(sql, 1, 2);
    }
}

// What is typed reaches the server as typed, characters of the connection string's own syntax
// included; what the driver can't be given safely is refused before anything is sent.
TEST(RunSession, LoginPasswordAndDatabaseKeepEveryCharacter) {
    struct Case {
        std::string login, password, database;
    };
    const std::vector<Case> cases = {
        {"us{e=r;x", "p{a;s=s", "d;b{=x"},
        {"u}ser", "pa}ss{=", "d}b"},
    };
    for (const auto& c : cases) {
        standin::Config config = standInConfig();
        config.logins.push_back({c.login, c.password});
        config.databases.push_back(c.database);
        StandIn server(config);
        Sql sql(server.server.port(), c.database);
        fillTable(sql, 1, 2);

        RunWindow window;
        window.fill(server, "t", "id", "src", "dst");
        window.form.edtLogin->setText(QString::fromStdString(c.login));
        window.form.edtPW->setText(QString::fromStdString(c.password));
        window.form.edtDB->setText(QString::fromStdString(c.database));
        window.start();
        EXPECT_TRUE(window.boxes.empty())
            << c.login << (window.boxes.empty() ? "" : window.boxes[0].text.toStdString());
        expectConverted(sql, 1, 2);
    }
}

TEST(RunSession, AValueTheDriverCannotCarryIsRefusedUnsent) {
    StandIn server;
    RunWindow window;
    window.fill(server, "t", "id", "src", "dst");
    window.form.edtPW->setText("a};UID=sa");
    window.start();
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text.toStdString(),
              "Error connecting to server: The password holds both \"}\" and \";\" (or begins with "
              "\"{\"), which "
              "the FreeTDS driver cannot be given safely");
    EXPECT_TRUE(server.server.logins().empty());
}

// Every run logs in afresh (the authentication is set each time), so the next run uses the database
// now named.
TEST(RunSession, ASecondRunInAnotherDatabaseWritesThere) {
    standin::Config config = standInConfig();
    config.databases.push_back("other");
    StandIn server(config);
    Sql work(server.server.port());
    Sql other(server.server.port(), "other");
    fillTable(work, 1, 2);
    fillTable(other, 2, 3);

    RunWindow window;
    window.fill(server, "t", "id", "src", "dst");
    window.start();
    ASSERT_TRUE(window.boxes.empty());
    EXPECT_EQ(window.status(), "Processed 1 items...");

    window.form.edtDB->setText("other");
    window.start();
    EXPECT_TRUE(window.boxes.empty())
        << (window.boxes.empty() ? "" : window.boxes[0].text.toStdString());
    EXPECT_EQ(window.status(), "Processed 2 items...");
    expectConverted(other, 2, 3);

    window.form.edtDB->setText("nowhere");
    window.start();
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_THAT(window.boxes[0].text.toStdString(), testing::HasSubstr("nowhere"));
}

// When the plain result set fails as well, its error is the one reported.
TEST(RunSession, WithoutCursorsTheSecondAttemptsErrorIsReported) {
    StandIn server;
    server.server.setRefuseCursors(true);
    RunWindow window;
    window.fill(server, "nosuch", "id", "src", "dst");
    window.start();
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_THAT(window.boxes[0].text.toStdString(),
                testing::HasSubstr("Invalid object name 'nosuch'."));
    EXPECT_THAT(window.boxes[0].text.toStdString(),
                testing::Not(testing::HasSubstr("sp_cursoropen")));
}

// SQL Server cuts a SELECT's large values to the session's TEXTSIZE, 4096 bytes unless the client
// sets more; the run's sessions set more, so long values are narrowed whole on either path.
class RunSessionLargeValues : public testing::TestWithParam<bool> {};

TEST_P(RunSessionLargeValues, AreNarrowedWhole) {
    const bool withoutCursors = GetParam();
    StandIn server;
    server.server.setRefuseCursors(withoutCursors);
    Sql sql(server.server.port());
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

    RunWindow window;
    window.fill(server, "t", "id", "src", "dst");
    window.start();

    EXPECT_TRUE(window.boxes.empty())
        << (window.boxes.empty() ? "" : window.boxes[0].text.toStdString());
    EXPECT_EQ(window.status(), "Processed 2 items...");
    for (std::size_t row = 0; row < expected.size(); ++row) {
        const auto written = sql.value("SELECT dst FROM t WHERE id = " + std::to_string(row + 1));
        ASSERT_TRUE(written) << "row " << row + 1;
        EXPECT_EQ(written->size(), expected[row].size()) << "row " << row + 1;
        EXPECT_TRUE(*written == expected[row]) << "row " << row + 1;
    }
    // The path taken, and every session (the test's own and the run's) lifted the limit.
    int cursors = 0, batches = 0, textSizes = 0;
    for (const auto& request : server.server.requests()) {
        cursors +=
            request.procedure == "sp_cursoropen" && request.sql == "SELECT [id], [src] FROM [t]";
        batches += request.procedure.empty() && request.sql == "SELECT [id], [src] FROM [t]";
        textSizes += request.procedure.empty() && request.sql == "SET TEXTSIZE 2147483647";
    }
    EXPECT_EQ(cursors, 1); // tried first either way
    EXPECT_EQ(batches, withoutCursors ? 1 : 0);
    EXPECT_EQ(textSizes, static_cast<int>(server.server.logins().size()));
    EXPECT_EQ(server.server.logins().size(), withoutCursors ? 3u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Paths, RunSessionLargeValues, testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "WithoutCursors" : "ThroughTheServerCursor");
});
