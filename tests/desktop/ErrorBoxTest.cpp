// The error box of a failed run as a screen reader reads it on a real desktop: the server's words
// and the names the user typed, character for character.
#include "Accessibility.h"
#include "Desktop.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <standin/TestServer.h>
#include <string>

namespace {

using namespace quillmark::desktop;

// Markup that a rich-text label would turn into formatting and an ampersand.
constexpr const char* Table = "<b>bold</b>&amp;<i>it</i>";

TEST(ErrorBox, ShowsTheServersMessageWithMarkupInANameAsTyped) {
    if (const auto missing = missingForScreenReader())
        GTEST_SKIP() << *missing;
    standin::TestServer server;
    QTemporaryDir config;
    // Everything but the password, which is never stored.
    writeSettings(config.path(),
                  runSettings(QString::fromStdString(server.serverName()),
                              standin::TestServer::kLogin, standin::TestServer::kDatabase, Table));

    VirtualDesktop desktop;
    Program program(desktop.environment(), config.path());
    Accessibility reader(desktop.environment());
    const AccessibleNode window = reader.window(WindowTitle);
    const AccessibleNode* table = Find(window, "text", "Table name");
    const AccessibleNode* password = Find(window, "password text");
    const AccessibleNode* start = Find(window, "push button", "Start");
    ASSERT_NE(table, nullptr);
    ASSERT_NE(password, nullptr);
    ASSERT_NE(start, nullptr);
    ASSERT_EQ(Accessibility::textOf(*table), Table) << "the settings file was read as written";

    Accessibility::focus(*password);
    program.type(standin::TestServer::kPassword);
    Accessibility::act(*start);

    const Accessibility::ErrorBox box = reader.dismissErrorBox();
    EXPECT_EQ(box.role, "alert");
    EXPECT_EQ(box.text,
              std::string("Error connecting to server: Invalid object name '") + Table + "'.");
    program.closeByWindowManager();
}

} // namespace
