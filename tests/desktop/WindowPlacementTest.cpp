// Where the real window stands on a real X desktop (Xvfb and IceWM): what Qt's offscreen platform
// cannot show, since it has no window manager to frame the window.
#include "Desktop.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace quillmark::desktop;

class WindowPlacement : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (const auto missing = VirtualDesktop::missing()) {
            skipped_ = *missing;
            return;
        }
        // Thrown from here, gtest would report the tests as skipped: each test fails instead.
        try {
            desktop_ = std::make_unique<VirtualDesktop>();
        } catch (const std::exception& e) {
            broken_ = e.what();
        }
    }
    static void TearDownTestSuite() { desktop_.reset(); }
    void SetUp() override {
        if (!skipped_.empty())
            GTEST_SKIP() << skipped_;
        ASSERT_TRUE(broken_.empty()) << broken_;
    }

    QString config() const { return config_.path(); }
    std::unique_ptr<Program> start(const QStringList& environment = {},
                                   Program::Shown shown = Program::Shown::OnScreen) {
        return std::make_unique<Program>(desktop_->environment(), config(), environment, shown);
    }
    QString run(const QString& program, const QStringList& arguments) {
        return command(program, arguments, desktop_->environment());
    }
    // Waits up to 5 s for the window's frame to be `frame`; the frame it has then.
    static QRect waitForFrame(const Program& program, const QRect& frame) {
        QElapsedTimer waited;
        waited.start();
        QRect now = program.frame();
        while (now != frame && waited.elapsed() < 5000) {
            QThread::msleep(50);
            now = program.frame();
        }
        return now;
    }
    // Waits up to 5 s for the window's frame to be of `size`; the frame it has then.
    static QRect waitForSize(const Program& program, const QSize& size) {
        QElapsedTimer waited;
        waited.start();
        QRect now = program.frame();
        while (now.size() != size && waited.elapsed() < 5000) {
            QThread::msleep(50);
            now = program.frame();
        }
        return now;
    }
    static QString normPos(const QRect& r) {
        return QString("%1,%2,%3,%4")
            .arg(r.x())
            .arg(r.y())
            .arg(r.x() + r.width())
            .arg(r.y() + r.height());
    }

    static inline std::unique_ptr<VirtualDesktop> desktop_;
    static inline std::string skipped_, broken_;
    QTemporaryDir config_;
};

// The window is 507 x 456 inside IceWM's frame for a fixed size (no resize handles), 2, 21, 2, 2
// pixels: 511 x 479 in all.
const QPoint storedPlaces[] = {{100, 50}, {0, 0}, {763, 513}, {1, 538}, {431, 17}};

TEST_F(WindowPlacement, ALeftWindowComesBackWhereItWasStartAfterStart) {
    for (const QPoint place : storedPlaces) {
        SCOPED_TRACE(testing::Message() << "stored at " << place.x() << "," << place.y());
        const QRect stored(place, QSize(511, 479));
        writeSettings(config(), "[frmMain]\r\nNormPos(1280x1024)=" + normPos(stored) + "\r\n");
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(testing::Message() << "start " << round);
            auto program = start();
            EXPECT_EQ(program->frame(), stored);
            program->closeByWindowManager();
            EXPECT_EQ(settingsValue(config(), "NormPos(1280x1024)"), normPos(stored));
            EXPECT_EQ(settingsValue(config(), "NormPos"), normPos(stored));
        }
    }
}

// At a scale factor of 1.5 Qt's coordinates are in steps of 1.5 screen pixels: the place must not
// be rounded to one of them.
TEST_F(WindowPlacement, AtScaleOnePointFiveALeftWindowComesBackToThePixel) {
    for (const QPoint place : {QPoint(100, 50), QPoint(101, 51), QPoint(333, 277), QPoint(0, 1)}) {
        SCOPED_TRACE(testing::Message() << "stored at " << place.x() << "," << place.y());
        writeSettings(config(), "[frmMain]\r\nPixelsPerInch=144\r\nNormPos(1280x1024)=" +
                                    normPos(QRect(place, QSize(764, 707))) + "\r\n");
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(testing::Message() << "start " << round);
            auto program = start({"QT_SCALE_FACTOR=1.5"});
            const QRect frame = program->frame();
            EXPECT_EQ(frame.topLeft(), place);
            program->closeByWindowManager();
            EXPECT_EQ(settingsValue(config(), "NormPos(1280x1024)"), normPos(frame));
        }
    }
}

// Every start state, closed in it or after the window was restored from it: the file keeps the
// frame's normal rectangle, start after start. After a minimised start the window manager's frame
// was once taken for as thin at the top as at the sides, and the place crept down by the title bar.
TEST_F(WindowPlacement, EveryStartStateKeepsThePlaceStartAfterStart) {
    struct StartState {
        const char* name;
        int showCmd;
        bool restored;
    };
    const StartState states[] = {{"normal", 1, false},
                                 {"minimised", 2, false},
                                 {"minimisedThenRestored", 2, true},
                                 {"maximised", 3, false},
                                 {"maximisedThenRestored", 3, true}};
    const QRect stored(QPoint(100, 100), QSize(511, 479));
    for (const StartState& state : states) {
        SCOPED_TRACE(state.name);
        writeSettings(config(), QString("[frmMain]\r\nShowCmd=%1\r\nNormPos(1280x1024)=%2\r\n")
                                    .arg(state.showCmd)
                                    .arg(normPos(stored)));
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(testing::Message() << "start " << round);
            const std::optional<QString> showCmd = settingsValue(config(), "ShowCmd");
            auto program =
                start({}, showCmd == "2" ? Program::Shown::Minimised : Program::Shown::OnScreen);
            if (state.restored) {
                run("icesh", {"-window", program->windowId(), "restore"});
                EXPECT_EQ(waitForFrame(*program, stored), stored);
            } else if (state.showCmd == 1) {
                EXPECT_EQ(program->frame(), stored);
            }
            program->closeByRequest();
            EXPECT_EQ(settingsValue(config(), "NormPos(1280x1024)"), normPos(stored));
            EXPECT_EQ(settingsValue(config(), "NormPos"), normPos(stored));
            EXPECT_EQ(settingsValue(config(), "ShowCmd"),
                      QString::number(state.restored ? 1 : state.showCmd));
        }
    }
}

// The border is fixed: the window manager is told so, offers no resizing, and neither its full
// screen nor another program's resize holds; the file keeps the normal place.
TEST_F(WindowPlacement, TheWindowIsNeitherResizedNorPutFullScreen) {
    const QRect stored(QPoint(100, 100), QSize(511, 479));
    writeSettings(config(), "[frmMain]\r\nNormPos(1280x1024)=" + normPos(stored) + "\r\n");
    auto program = start();
    const QString id = program->windowId();
    const QString hints = run("xprop", {"-id", id, "WM_NORMAL_HINTS"});
    EXPECT_TRUE(hints.contains("minimum size: 507 by 456")) << hints.toStdString();
    EXPECT_TRUE(hints.contains("maximum size: 507 by 456")) << hints.toStdString();
    const QString actions = run("xprop", {"-id", id, "_NET_WM_ALLOWED_ACTIONS"});
    for (const char* action :
         {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
        EXPECT_FALSE(actions.contains(action)) << actions.toStdString();

    // IceWM offers full screen to every window: its key, then its command. The window goes back to
    // its own size; IceWM leaves it where the full screen had it.
    const QSize fixed = stored.size();
    for (const QStringList& request : {QStringList{"xdotool", "windowactivate", "--sync", id, "key",
                                                   "--clearmodifiers", "alt+F11"},
                                       QStringList{"icesh", "-window", id, "fullscreen"}}) {
        SCOPED_TRACE(request.join(' ').toStdString());
        run(request[0], request.mid(1));
        EXPECT_EQ(waitForSize(*program, fixed).size(), fixed);
        EXPECT_FALSE(run("xprop", {"-id", id, "_NET_WM_STATE"}).contains("FULLSCREEN"));
    }
    run("xdotool", {"windowmove", "--sync", id, "300", "200"});
    run("xdotool", {"windowsize", id, "800", "700"});
    EXPECT_EQ(waitForSize(*program, fixed).size(), fixed) << "after a resize by another program";
    const QRect left = program->frame();
    EXPECT_EQ(left.size(), fixed);
    program->closeByWindowManager();
    EXPECT_EQ(settingsValue(config(), "NormPos(1280x1024)"), normPos(left));
    EXPECT_EQ(settingsValue(config(), "ShowCmd"), "1");
}

TEST_F(WindowPlacement, AMovedWindowComesBackWhereItWasLeft) {
    QRect left;
    {
        auto program = start();
        command("xdotool", {"windowmove", "--sync", program->windowId(), "612", "333"},
                program->environment());
        left = program->frame();
        program->closeByWindowManager();
    }
    ASSERT_EQ(left.size(), QSize(511, 479));
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(testing::Message() << "start " << round);
        auto program = start();
        EXPECT_EQ(program->frame(), left);
        program->closeByWindowManager();
    }
}

TEST_F(WindowPlacement, TheFirstStartCentresTheWholeWindowFrameIncluded) {
    for (const char* scale : {"1", "1.5"}) {
        SCOPED_TRACE(testing::Message() << "scale factor " << scale);
        QTemporaryDir fresh;
        auto program = std::make_unique<Program>(desktop_->environment(), fresh.path(),
                                                 QStringList{QString("QT_SCALE_FACTOR=") + scale});
        const QRect frame = program->frame(), area = desktop_->workArea();
        ASSERT_FALSE(area.isEmpty());
        // Centred to the pixel, rounded towards the top left; at a fractional scale Qt's
        // coordinates come in steps of 1.5 pixels, and the nearest step is taken.
        const int tolerance = QString(scale) == "1" ? 0 : 1;
        EXPECT_NEAR(frame.x(), area.x() + (area.width() - frame.width()) / 2, tolerance);
        EXPECT_NEAR(frame.y(), area.y() + (area.height() - frame.height()) / 2, tolerance);
        program->closeByWindowManager();
    }
}

// At a scale factor of 1.5 the desktop is still 1280 x 1024 screen pixels, and a window that ends
// on the last pixel of the screen is on the screen, one pixel further is not.
struct EdgeCase {
    const char* name;
    QRect stored;
    bool applied;
};

TEST_F(WindowPlacement, AtScaleOnePointFiveTheKeysNameTheDesktopInScreenPixels) {
    const EdgeCase cases[] = {
        {"endsOnTheLastPixel", {QPoint(1280 - 764, 1024 - 707), QSize(764, 707)}, true},
        {"onePixelBelow", {QPoint(1280 - 764, 1024 - 706), QSize(764, 707)}, false},
        {"onePixelRight", {QPoint(1280 - 763, 1024 - 707), QSize(764, 707)}, false},
    };
    for (const EdgeCase& edge : cases) {
        SCOPED_TRACE(edge.name);
        writeSettings(config(), "[frmMain]\r\nPixelsPerInch=144\r\nNormPos(1280x1024)=" +
                                    normPos(edge.stored) + "\r\n");
        auto program = start({"QT_SCALE_FACTOR=1.5"});
        const QRect frame = program->frame();
        EXPECT_EQ(frame.topLeft() == edge.stored.topLeft(), edge.applied)
            << frame.x() << "," << frame.y();
        program->closeByWindowManager();
        const QString file = readSettings(config());
        EXPECT_TRUE(file.contains("\r\nNormPos(1280x1024)=" + normPos(frame) + "\r\n"))
            << file.toStdString();
        EXPECT_TRUE(file.contains("\r\nMinMaxPos(1280x1024)=")) << file.toStdString();
        EXPECT_EQ(settingsValue(config(), "PixelsPerInch"), "144");
        EXPECT_EQ(file.count("x1024)="), 2) << "no other desktop size: " << file.toStdString();
    }
}

} // namespace
