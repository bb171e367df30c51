// Where the real window stands on a real X desktop (Xvfb and IceWM): what Qt's offscreen platform
// cannot show, since it has no window manager to frame the window.
#include "Desktop.h"

#include <QCoreApplication>
#include <QTemporaryDir>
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
    std::unique_ptr<Program> start(const QStringList& environment = {}) {
        return std::make_unique<Program>(desktop_->environment(), config(), environment);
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

// The window is 507 x 456 inside IceWM's frame of 5, 24, 5, 5 pixels: 517 x 485 in all.
const QPoint storedPlaces[] = {{100, 50}, {0, 0}, {763, 513}, {1, 538}, {431, 17}};

TEST_F(WindowPlacement, ALeftWindowComesBackWhereItWasStartAfterStart) {
    for (const QPoint place : storedPlaces) {
        SCOPED_TRACE(testing::Message() << "stored at " << place.x() << "," << place.y());
        const QRect stored(place, QSize(517, 485));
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
                                    normPos(QRect(place, QSize(770, 713))) + "\r\n");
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

TEST_F(WindowPlacement, AMovedWindowComesBackWhereItWasLeft) {
    QRect left;
    {
        auto program = start();
        command("xdotool", {"windowmove", "--sync", program->windowId(), "612", "333"},
                program->environment());
        left = program->frame();
        program->closeByWindowManager();
    }
    ASSERT_EQ(left.size(), QSize(517, 485));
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
        {"endsOnTheLastPixel", {QPoint(1280 - 770, 1024 - 713), QSize(770, 713)}, true},
        {"onePixelBelow", {QPoint(1280 - 770, 1024 - 712), QSize(770, 713)}, false},
        {"onePixelRight", {QPoint(1280 - 769, 1024 - 713), QSize(770, 713)}, false},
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

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
