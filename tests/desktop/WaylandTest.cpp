// The real window on a headless Wayland compositor (weston), which tells a client nothing of
// where its window stands: the place stored on X11 or Windows must survive a start there.
#include "Accessibility.h"
#include "Desktop.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace quillmark::desktop;

TEST(Wayland, KeepsTheStoredPlaceThroughAStartAndAClose) {
    if (const auto missing = WaylandDesktop::missing())
        GTEST_SKIP() << *missing;
    if (const auto missing = missingTools({"/usr/libexec/at-spi-bus-launcher"}))
        GTEST_SKIP() << *missing;
    WaylandDesktop desktop;
    QTemporaryDir config;
    writeSettings(config.path(),
                  "[frmMain]\r\nNormPos(1280x1024)=100,50,617,535\r\nNormPos=100,50,617,535\r\n");

    Program program(desktop.environment(), config.path());
    // Headless weston takes no input: the Close button is pressed as a screen reader would.
    Accessibility reader(desktop.environment());
    const AccessibleNode window = reader.window("Another Brenlow Software Tool");
    const AccessibleNode* close = Find(window, "push button", "Close");
    ASSERT_NE(close, nullptr);
    Accessibility::act(*close);
    program.waitForEnd();

    // The place is kept as read; the size is the window's own, frame included.
    for (const char* key : {"NormPos(1280x1024)", "NormPos"}) {
        SCOPED_TRACE(key);
        const std::optional<QString> value = settingsValue(config.path(), key);
        ASSERT_TRUE(value.has_value()) << readSettings(config.path()).toStdString();
        const QStringList edges = value->split(',');
        ASSERT_EQ(edges.size(), 4);
        EXPECT_EQ(edges[0], "100");
        EXPECT_EQ(edges[1], "50");
        EXPECT_GE(edges[2].toInt() - 100, 507);
        EXPECT_GE(edges[3].toInt() - 50, 456);
    }
}

} // namespace
