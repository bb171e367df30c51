// The window while a run goes on, against the stand-in server: Alt+S stops it, and closing the
// window lets the run end its own way before the program ends.
#include "WindowRunTest.h"
#include "WindowTesting.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <string>

namespace {

using quillmark::testing::MessageBoxWatcher;
using quillmark::testing::press;
using quillmark::testing::showAndActivate;

constexpr int rowCount = 40;

class WindowDuringRun : public testsupport::WindowRunTest {
  protected:
    void SetUp() override {
        showFilledIn(server.serverName());
        makeTable("t", rowCount);
    }

    // Calls `step` after each pass of the run's message processing, for as long as the object
    // lives.
    void whileRunning(std::function<void()> step) { WindowRunTest::whileRunning(step, 0); }
};

TEST_F(WindowDuringRun, AltSStopsTheRun) {
    whileRunning([this] {
        if (frm.lblStatus->text() == processed(3)) {
            EXPECT_EQ(frm.btnStart->text(), "&Stop");
            press(frm, Qt::Key_S, Qt::AltModifier);
        }
    });
    frm.rbAuthWin->setFocus();
    MessageBoxWatcher answer;
    press(frm, Qt::Key_S, Qt::AltModifier); // returns when the run has ended

    EXPECT_FALSE(answer.box().shown) << answer.box().text.toStdString();
    EXPECT_EQ(frm.lblStatus->text(), processed(3));
    EXPECT_EQ(frm.btnStart->text(), "&Start");
    EXPECT_EQ(rowsWritten(), 3);
    EXPECT_TRUE(frm.rbAuthSQL->isChecked()) << "Alt+S must leave the radio buttons alone";
}

struct RunEnd {
    const char* name;
    bool stopAfterClosing;
    bool lastUpdateFails;
    int rowsWritten;
    bool errorBox;
};

TEST_F(WindowDuringRun, ClosingDuringARunEndsTheProgramOnlyAfterTheRunHasEnded) {
    const RunEnd ends[] = {
        {"the last row", false, false, rowCount, false},
        {"a stop", true, false, 10, false},
        {"an error and its box", false, true, rowCount - 1, true},
    };
    int tables = 0;
    for (const RunEnd& end : ends) {
        SCOPED_TRACE(end.name);
        makeTable("closing" + std::to_string(++tables), rowCount);
        // The server drops the session at the last row's UPDATE: the run ends with its error box.
        server.server().setDropAfterUpdates(end.lastUpdateFails ? rowCount - 1 : -1);
        showAndActivate(frm);

        bool closeAsked = false;
        bool shownAfterClose = true;
        int passesAfterClose = 0;
        whileRunning([&] {
            if (!closeAsked && frm.lblStatus->text() == processed(5)) {
                closeAsked = true;
                frm.windowHandle()->close(); // as the close box, the system menu or Alt+F4
                return;
            }
            if (closeAsked) {
                ++passesAfterClose;
                shownAfterClose = shownAfterClose && frm.isVisible();
                if (end.stopAfterClosing && frm.lblStatus->text() == processed(10))
                    press(frm, Qt::Key_S, Qt::AltModifier);
            }
        });
        MessageBoxWatcher answer;
        EXPECT_EQ(startAndWaitForTheProgramToEnd(60000), 0) << "the program did not end";
        watcher.disconnect();

        EXPECT_TRUE(closeAsked);
        EXPECT_GT(passesAfterClose, 0);
        EXPECT_TRUE(shownAfterClose) << "the window went away while the run went on";
        EXPECT_EQ(rowsWritten(), end.rowsWritten);
        EXPECT_EQ(answer.box().shown, end.errorBox) << answer.box().text.toStdString();
        if (!end.errorBox) {
            EXPECT_EQ(frm.lblStatus->text(), processed(end.rowsWritten));
        }
        EXPECT_EQ(frm.btnStart->Tag, 0);
        EXPECT_FALSE(frm.isVisible()) << "closed once the run was over";
    }
}

} // namespace
