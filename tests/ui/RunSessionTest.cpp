// How a run uses its sessions: a server cursor that never blocks the writes, the fallback for
// engines without cursors, and what each kind of authentication sends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LoopbackForwarder.h"
#include "RunSupport.h"

using namespace runtest;

namespace {

void fillTable(Sql& sql, int rows, std::size_t units) {
    sql.exec("CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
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

    EXPECT_TRUE(window.boxes.empty()) << (window.boxes.empty() ? "" : window.boxes[0].text.toStdString());
    EXPECT_EQ(window.status(), QStringLiteral("Processed %1 items...").arg(rows));
    expectConverted(sql, rows, units);
}

TEST(RunSession, AServerWithoutServerCursorsStillGetsItsTableConverted) {
    StandIn server;
    server.server.setRefuseCursors(true);
    Sql sql(server.server.port());
    fillTable(sql, 30, 10);

    RunWindow window;
    window.fill(server, "t", "id", "src", "dst");
    window.start();

    EXPECT_TRUE(window.boxes.empty()) << (window.boxes.empty() ? "" : window.boxes[0].text.toStdString());
    EXPECT_EQ(window.status(), "Processed 30 items...");
    expectConverted(sql, 30, 10);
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
    EXPECT_THAT(window.boxes[0].text.toStdString(), testing::StartsWith("Error connecting to server: "));
    EXPECT_EQ(window.status(), "");
    EXPECT_EQ(sql.value("SELECT dst FROM t WHERE id = 1"), std::nullopt);
    // The boxes keep what was typed.
    EXPECT_EQ(window.form.edtLogin->text().toStdString(), kLogin);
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
    StandIn server(config);
    Sql sql(server.server.port());
    fillTable(sql, 1, 3);

    RunWindow window;
    window.fill(server, "t", "id", "src", "dst");
    window.form.edtLogin->clear();
    window.form.edtPW->clear();
    window.start();
    EXPECT_TRUE(window.boxes.empty()) << (window.boxes.empty() ? "" : window.boxes[0].text.toStdString());
    expectConverted(sql, 1, 3);
}

// An empty server name, "(local)" and "." reach the local default server, on port 1433.
TEST(RunSession, AnEmptyServerNameMeansTheLocalServer) {
    StandIn server;
    std::optional<runtest::LoopbackForwarder> defaultPort;
    try {
        defaultPort.emplace(1433, server.server.port());
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "port 1433 is in use here";
    }
    Sql sql(server.server.port());
    fillTable(sql, 1, 2);
    RunWindow window;
    for (const QString name : {"", "(local)", "."}) {
        sql.exec("UPDATE t SET dst = NULL");
        window.fill(server, "t", "id", "src", "dst");
        window.form.edtServer->setText(name);
        window.start();
        EXPECT_TRUE(window.boxes.empty()) << name.toStdString();
        window.boxes.clear();
        expectConverted(sql, 1, 2);
    }
}
