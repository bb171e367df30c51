// The error box of a failed run as a screen reader reads it on a real desktop: the server's words
// and the names the user typed, character for character.
#include "Accessibility.h"
#include "Desktop.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <standin/TestServer.h>
#include <string>

namespace {

using namespace quillmark::desktop;

constexpr const char* Title = "Another Brenlow Software Tool";

// Markup that a rich-text label would turn into formatting and an ampersand.
constexpr const char* Table = "<b>bold</b>&amp;<i>it</i>";

TEST(ErrorBox, ShowsTheServersMessageWithMarkupInANameAsTyped) {
    if (const auto missing = VirtualDesktop::missing())
        GTEST_SKIP() << *missing;
    if (const auto missing = missingTools({"/usr/libexec/at-spi-bus-launcher"}))
        GTEST_SKIP() << *missing;
    standin::TestServer server;
    QTemporaryDir config;
    // Everything but the password, which is never stored.
    writeSettings(config.path(),
                  QString("[frmMain]\r\n"
                          "edtServer_Text=%1\r\n"
                          "rbAuthSQL_Checked=TRUE\r\n"
                          "rbAuthWin_Checked=FALSE\r\n"
                          "edtLogin_Text=%2\r\n"
                          "edtDB_Text=%3\r\n"
                          "edtTable_Text=%4\r\n"
                          "edtColKey_Text=id\r\n"
                          "edtColSource_Text=src\r\n"
                          "edtColTarget_Text=dst\r\n")
                      .arg(QString::fromStdString(server.serverName()), standin::TestServer::kLogin,
                           standin::TestServer::kDatabase, Table));

    VirtualDesktop desktop;
    Program program(desktop.environment(), config.path());
    Accessibility reader(desktop.environment());
    const AccessibleNode window = reader.window(Title);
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

    // The box's text is its label's name, the one thing a screen reader says of it.
    const AccessibleNode box = reader.window("Error");
    EXPECT_EQ(box.role, "alert");
    const AccessibleNode* label = Find(box, "label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->name,
              std::string("Error connecting to server: Invalid object name '") + Table + "'.");

    const AccessibleNode* ok = Find(box, "push button", "OK");
    ASSERT_NE(ok, nullptr);
    Accessibility::act(*ok);
    // The press lands a moment later; Alt+F4 before that would go to the box.
    reader.waitUntilGone("Error");
    program.closeByWindowManager();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
