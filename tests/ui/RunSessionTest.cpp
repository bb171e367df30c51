// What the window adds to a run's sessions: a failed login is shown with what was typed kept.
// The sessions themselves are tested without the window in tests/data/SignInTest.cpp and
// tests/data/ServerCursorTest.cpp.
#include "RunSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testsupport;

TEST(RunSession, AFailedWindowsLoginIsShownAndTheTypedLoginKept) {
    StandIn server;
    Sql sql(server.port());
    sql.exec(
        "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    sql.exec("INSERT INTO t (id, src) VALUES (1, N'abc')");

    RunWindow window;
    window.fill(server, "t", "id", "src", "dst");
    window.form.rbAuthWin->setChecked(true);
    window.start();

    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_THAT(window.boxes[0].text.toStdString(),
                testing::StartsWith("Error connecting to server: "));
    EXPECT_EQ(window.status(), "");
    EXPECT_EQ(sql.value("SELECT dst FROM t WHERE id = 1"), std::nullopt);
    // The boxes keep what was typed, and the login typed was not sent.
    EXPECT_EQ(window.form.edtLogin->text().toStdString(), kLogin);
    int typedLogins = 0;
    for (const auto& login : server.server().logins())
        typedLogins += login.user == kLogin;
    EXPECT_EQ(typedLogins, 1); // the test's own session only
}
