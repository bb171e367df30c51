// The read and its two sessions, shown by whole runs: a server cursor that never blocks the writes
// on the second session, and the plain result set for engines without cursors.
#include "FilledTable.h"
#include "RunOverStandIn.h"
#include "ServerRequests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testsupport;
using namespace quillmark;

TEST(ServerCursor, RowsThatFillTheSocketBuffersConvertWithoutBlocking) {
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

    // Read through a server cursor; every value is longer than a block keeps, so each row is read
    // again by its key before its UPDATE: both statements prepared once and executed for every row.
    EXPECT_EQ(countRequests(server, "sp_cursoropen", kSelect), 1);
    EXPECT_EQ(countRequests(server, "sp_prepexec"), 2);
    EXPECT_EQ(countRequests(server, "sp_execute"), 2 * (rows - 1));
}

// The same rows read as a default result set on one session, written from another: the writer
// waits on the reader's page locks while the reader waits for the client. That is what the server
// cursor avoids.
TEST(ServerCursor, WithoutACursorTheSameRowsBlockTheWrites) {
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

TEST(ServerCursor, AServerWithoutServerCursorsStillGetsItsTableConverted) {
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
TEST(ServerCursor, WithoutCursorsTheSecondAttemptsErrorIsReported) {
    StandIn server;
    server.server().setRefuseCursors(true);
    Runner runner;
    Login l{server.serverName()};
    l.table = u"nosuch";
    const std::string error = runner.failure(l);
    EXPECT_THAT(error, testing::HasSubstr("Invalid object name 'nosuch'."));
    EXPECT_THAT(error, testing::Not(testing::HasSubstr("sp_cursoropen")));
}
