// A server that keeps a statement waiting, against the stand-in's stall fault: the window goes on
// handling its events, Stop cancels the statement that waits, and the close box still waits for
// the run; a slow server runs to the end with the window responsive.
#include "WindowRunTest.h"
#include "WindowTesting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

using quillmark::testing::MessageBoxWatcher;
using quillmark::testing::press;

constexpr int rowCount = 200;
// The rows written before the stall: the UPDATE after this many, or the fetch of a row past this
// many (the run may fetch rows ahead, a block at a time: then fewer are written).
constexpr int updatesBeforeTheStall = 5;
constexpr int rowsBeforeTheFetchStall = 100;

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class RunStall : public testsupport::WindowRunTest {
  protected:
    void SetUp() override {
        showFilledIn(server.serverName());
        makeTable("t", rowCount);
    }

    void TearDown() override {
        server.server().setStallAtFetch(-1);
        server.server().setStallAtUpdate(-1);
        server.server().setResponseDelay(std::chrono::milliseconds(0));
    }

    // Calls `step` every few milliseconds while a run is going on.
    void whileRunning(std::function<void()> step) { WindowRunTest::whileRunning(step, 10); }

    // True once the stand-in holds the run's request unanswered; `stalledAt` is the count the
    // status line shows then. A status line that merely stays the same for a while is no sign of
    // it: on a loaded machine a row can take that long.
    bool stalled() {
        const QString shown = frm.lblStatus->text();
        if (server.server().stalledRequests() == 0 ||
            !shown.startsWith(QStringLiteral("Processed ")))
            return false;
        stalledAt = shown.section(QLatin1Char(' '), 1, 1).toInt();
        return true;
    }

    int stalledAt = -1;
};

struct StallCase {
    const char* name;
    bool atUpdate; // else at the cursor fetch of the next row
};

class StopDuringAStall : public RunStall, public testing::WithParamInterface<StallCase> {};

TEST_P(StopDuringAStall, EndsTheRunWithinASecondAndTheWindowIsRepaintedMeanwhile) {
    if (GetParam().atUpdate)
        server.server().setStallAtUpdate(updatesBeforeTheStall);
    else
        server.server().setStallAtFetch(rowsBeforeTheFetchStall);
    PaintCounter paints(*frm.edtServer);
    int paintsBefore = -1;
    QElapsedTimer sinceStop;
    whileRunning([&] {
        if (sinceStop.isValid() || !stalled())
            return;
        if (paintsBefore < 0) {
            // Asked to repaint while the server keeps the statement waiting.
            paintsBefore = paints.paints;
            frm.edtServer->update();
            return;
        }
        if (paints.paints > paintsBefore) {
            sinceStop.start();
            press(frm, Qt::Key_S, Qt::AltModifier);
        }
    });
    QTimer::singleShot(30000, &frm, [&] {
        if (paintsBefore < 0)
            ADD_FAILURE() << "still running: the stand-in never held the run's request";
        else if (!sinceStop.isValid())
            ADD_FAILURE() << "still running: the window was not repainted during the stall";
        else
            ADD_FAILURE() << "still running " << sinceStop.elapsed() << " ms after Stop";
        server.server().setStallAtFetch(-1);
        server.server().setStallAtUpdate(-1);
    });
    MessageBoxWatcher answer;
    press(frm, Qt::Key_S, Qt::AltModifier); // returns when the run has ended
    watcher.stop();

    ASSERT_TRUE(sinceStop.isValid()) << "the window was not repainted during the stall";
    EXPECT_LT(sinceStop.elapsed(), 1000) << "Stop took too long";
    EXPECT_FALSE(answer.box().shown) << answer.box().text.toStdString();
    if (GetParam().atUpdate)
        EXPECT_EQ(stalledAt, updatesBeforeTheStall);
    else
        EXPECT_TRUE(stalledAt > 0 && stalledAt <= rowsBeforeTheFetchStall) << stalledAt;
    EXPECT_EQ(frm.lblStatus->text(), processed(stalledAt));
    EXPECT_EQ(frm.btnStart->text(), "&Start");
    bool othersUntouched = false;
    EXPECT_EQ(rowsWritten(&othersUntouched), stalledAt);
    EXPECT_TRUE(othersUntouched);
    // Every earlier row was written once: one execution of the prepared UPDATE each, and one for
    // the stalled row where the stall was at its UPDATE.
    EXPECT_EQ(executions(), stalledAt + (GetParam().atUpdate ? 1 : 0));

    // The session is still good for the next run, which writes the rest.
    server.server().setStallAtFetch(-1);
    server.server().setStallAtUpdate(-1);
    press(frm, Qt::Key_S, Qt::AltModifier);
    EXPECT_FALSE(answer.box().shown) << answer.box().text.toStdString();
    EXPECT_EQ(frm.lblStatus->text(), processed(rowCount));
    EXPECT_EQ(rowsWritten(&othersUntouched), rowCount);
}

INSTANTIATE_TEST_SUITE_P(RunStall, StopDuringAStall,
                         testing::Values(StallCase{"AtTheFetch", false},
                                         StallCase{"AtTheUpdate", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunStall, CloseBoxDuringAStallEndsTheProgramOnceStopHasCancelledIt) {
    server.server().setStallAtUpdate(updatesBeforeTheStall);
    bool closeAsked = false;
    QElapsedTimer sinceClose;
    bool shownAfterClose = true;
    whileRunning([&] {
        if (!closeAsked && stalled()) {
            closeAsked = true;
            sinceClose.start();
            frm.windowHandle()->close(); // as the close box
            return;
        }
        if (closeAsked && sinceClose.elapsed() > 300 && frm.btnStart->text() == "&Stop") {
            shownAfterClose = shownAfterClose && frm.isVisible();
            press(frm, Qt::Key_S, Qt::AltModifier);
        }
    });
    MessageBoxWatcher answer;
    EXPECT_EQ(startAndWaitForTheProgramToEnd(30000), 0) << "the program did not end";
    EXPECT_TRUE(closeAsked);
    EXPECT_TRUE(shownAfterClose) << "the window went away while the statement still waited";
    EXPECT_FALSE(answer.box().shown) << answer.box().text.toStdString();
    EXPECT_FALSE(frm.isVisible());
    bool othersUntouched = false;
    EXPECT_EQ(rowsWritten(&othersUntouched), updatesBeforeTheStall);
}

TEST_F(RunStall, StopDuringAShortWaitLetsTheRowEndAndCountsIt) {
    // Every answer comes 100 ms late. Stop is pressed 30 ms into the third row's UPDATE, which
    // then ends by itself within the grace before a cancel: written and counted.
    server.server().setResponseDelay(std::chrono::milliseconds(100));
    QElapsedTimer sinceTwo;
    bool stopped = false;
    whileRunning([&] {
        if (stopped || frm.lblStatus->text() != processed(2))
            return;
        if (!sinceTwo.isValid())
            sinceTwo.start();
        if (sinceTwo.elapsed() >= 30) {
            stopped = true;
            press(frm, Qt::Key_S, Qt::AltModifier);
        }
    });
    MessageBoxWatcher answer;
    press(frm, Qt::Key_S, Qt::AltModifier);
    watcher.stop();

    ASSERT_TRUE(stopped);
    EXPECT_FALSE(answer.box().shown) << answer.box().text.toStdString();
    EXPECT_EQ(frm.lblStatus->text(), processed(3));
    bool othersUntouched = false;
    EXPECT_EQ(rowsWritten(&othersUntouched), 3);
    EXPECT_TRUE(othersUntouched);
}

TEST_F(RunStall, SlowServerRunsToTheEndWithTheWindowResponsive) {
    constexpr int slowRows = 1;
    makeTable("slow", slowRows);
    // Every answer comes 300 ms late; the window's timers keep firing meanwhile.
    server.server().setResponseDelay(std::chrono::milliseconds(300));
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    whileRunning([&] {
        if (sinceTick.isValid())
            longestGap = std::max(longestGap, sinceTick.elapsed());
        sinceTick.start();
    });
    MessageBoxWatcher answer;
    QElapsedTimer run;
    run.start();
    press(frm, Qt::Key_S, Qt::AltModifier);
    watcher.stop();

    EXPECT_FALSE(answer.box().shown) << answer.box().text.toStdString();
    EXPECT_EQ(frm.lblStatus->text(), processed(slowRows));
    bool othersUntouched = false;
    EXPECT_EQ(rowsWritten(&othersUntouched), slowRows);
    EXPECT_GT(run.elapsed(), 4 * 300) << "the server was not slow";
    EXPECT_LT(longestGap, 200)
        << "the window stopped handling its events while the server was slow";
}

} // namespace
