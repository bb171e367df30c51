// Stop while the connection is being made, on a real desktop: the window is idle at once, no box
// comes when the given-up attempt ends, and the next Start connects afresh.
#include "Accessibility.h"
#include "Desktop.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <standin/TestServer.h>
#include <string>

namespace {

using namespace quillmark::desktop;

// The button's caption as a screen reader has it now.
const AccessibleNode* button(Accessibility& reader, AccessibleNode& window,
                             const std::string& name) {
    window = reader.window(WindowTitle);
    return Find(window, "push button", name);
}

TEST(StopWhileConnecting, EndsTheAttemptQuietlyAndTheNextStartConnectsAfresh) {
    if (const auto missing = missingForScreenReader())
        GTEST_SKIP() << *missing;
    standin::TestServer server;
    QTemporaryDir config;
    // No browser service answers for this instance: the driver asks for about 16 s.
    writeSettings(config.path(), runSettings("127.0.0.1\\NOPE", standin::TestServer::kLogin,
                                             standin::TestServer::kDatabase, "missing"));

    VirtualDesktop desktop;
    Program program(desktop.environment(), config.path());
    Accessibility reader(desktop.environment());
    AccessibleNode window = reader.window(WindowTitle);
    const AccessibleNode* start = Find(window, "push button", "Start");
    ASSERT_NE(start, nullptr);
    QElapsedTimer sinceStart;
    sinceStart.start();
    Accessibility::act(*start);

    const AccessibleNode* stop = nullptr;
    while (stop == nullptr && sinceStart.elapsed() < 10000)
        stop = button(reader, window, "Stop");
    ASSERT_NE(stop, nullptr) << "the button did not read Stop within 10 s of Start";
    QThread::msleep(1500);
    Accessibility::act(*stop);
    QElapsedTimer sinceStop;
    sinceStop.start();
    const AccessibleNode* idle = nullptr;
    while (idle == nullptr && sinceStop.elapsed() < 10000)
        idle = button(reader, window, "Start");
    ASSERT_NE(idle, nullptr) << "the button did not read Start within 10 s of Stop";
    EXPECT_LT(sinceStop.elapsed(), 2000) << "idle at once";

    // The given-up attempt ends some 16 s after Start; no box tells of it.
    while (sinceStart.elapsed() < 22000) {
        reader.waitUntilGone("Error"); // a box that came would stay: this then throws
        QThread::msleep(200);
    }

    // The next Start makes a new connection, to the stand-in now, whose words the box shows.
    const AccessibleNode* serverBox = Find(window, "text", "SQL Server name");
    const AccessibleNode* password = Find(window, "password text");
    ASSERT_NE(serverBox, nullptr);
    ASSERT_NE(password, nullptr);
    Accessibility::focus(*serverBox);
    command("xdotool", {"windowactivate", "--sync", program.windowId(), "key", "ctrl+a"},
            desktop.environment());
    program.type(QString::fromStdString(server.serverName()));
    Accessibility::focus(*password);
    program.type(standin::TestServer::kPassword);
    start = button(reader, window, "Start");
    ASSERT_NE(start, nullptr);
    Accessibility::act(*start);
    EXPECT_EQ(reader.dismissErrorBox().text,
              "Error connecting to server: Invalid object name 'missing'.");
    program.closeByWindowManager();
}

} // namespace
