// A link that goes silent mid-run, through a proxy that stops forwarding both ways but keeps the
// connection open: even the answer to the cancel never comes. Stop then gives the session up
// after a bounded wait, with every earlier row written and one box saying why; the next Start
// connects afresh, and the close box ends the program once the session is given up.
#include "StallProxy.h"
#include "WindowRunTest.h"
#include "WindowTesting.h"
#include "data/ServerWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using quillmark::testing::MessageBoxWatcher;
using quillmark::testing::press;

constexpr int rowCount = 300;
// What the server may send before the link goes silent, past the login: in the answer to an
// UPDATE (the figure), or in that to the second block fetch.
constexpr std::size_t bytesBeforeAnUpdateStall = 8000;
constexpr std::size_t bytesBeforeAFetchStall = 6000;
// Generous: the session is given up a few seconds after Stop.
constexpr qint64 giveUpBoundMs = (quillmark::data::answerToCancelSeconds + 5) * 1000;

class RunSilentLink : public testsupport::WindowRunTest {
  protected:
    virtual std::size_t bytesBeforeTheStall() const { return bytesBeforeAnUpdateStall; }

    void SetUp() override {
        proxy = std::make_unique<testsupport::StallProxy>(server.port(), bytesBeforeTheStall());
        showFilledIn("127.0.0.1," + std::to_string(proxy->port()));
        makeTable("t", rowCount);
    }

    // Calls `step` every few milliseconds while a run is going on and no box is up.
    void whileRunning(std::function<void()> step) { WindowRunTest::whileRunning(step, 10); }

    // The link went silent and the window has shown the same count for a while since.
    bool stalled() { return statusUnchangedFor(300, proxy->stalled() != 0); }

    static int countShown(const QString& status) {
        return status.startsWith(QStringLiteral("Processed "))
                   ? status.section(QLatin1Char(' '), 1, 1).toInt()
                   : -1;
    }

    // The box for a session given up; with the key of the row whose UPDATE was given up.
    static QString givenUp(int rowKey = 0) {
        const quillmark::data::ServerDidNotAnswer given =
            rowKey == 0 ? quillmark::data::ServerDidNotAnswer()
                        : quillmark::data::ServerDidNotAnswer(std::to_string(rowKey));
        return QStringLiteral("Error connecting to server: ") + QString::fromUtf8(given.what());
    }

    std::unique_ptr<testsupport::StallProxy> proxy;
};

struct StallCase {
    const char* name;
    std::size_t bytesBeforeTheStall;
};

class StopOnASilentLink : public RunSilentLink, public testing::WithParamInterface<StallCase> {
  protected:
    std::size_t bytesBeforeTheStall() const override { return GetParam().bytesBeforeTheStall; }
};

TEST_P(StopOnASilentLink, GivesTheSessionUpWithEarlierRowsWrittenAndTheNextStartConnectsAfresh) {
    QElapsedTimer sinceStop;
    whileRunning([&] {
        if (!sinceStop.isValid() && stalled()) {
            sinceStop.start();
            press(frm, Qt::Key_S, Qt::AltModifier);
        }
    });
    QTimer::singleShot(60000, &frm, [this] {
        ADD_FAILURE() << "still running";
        proxy->cut();
    });
    MessageBoxWatcher answer;
    press(frm, Qt::Key_S, Qt::AltModifier); // returns when the run has ended
    watcher.stop();

    ASSERT_TRUE(sinceStop.isValid()) << "the link never went silent";
    EXPECT_LT(sinceStop.elapsed(), giveUpBoundMs) << "Stop did not end the run";
    EXPECT_TRUE(answer.box().shown);
    EXPECT_EQ(answer.box().icon, QMessageBox::Critical);
    EXPECT_EQ(frm.btnStart->text(), "&Start");
    const int shown = countShown(frm.lblStatus->text());
    EXPECT_GT(shown, 0) << frm.lblStatus->text().toStdString();
    // Given up at an UPDATE, the box names the row in progress, the one after those counted.
    const bool atAnUpdate = GetParam().bytesBeforeTheStall == bytesBeforeAnUpdateStall;
    EXPECT_EQ(answer.box().text, givenUp(atAnUpdate ? shown + 1 : 0));
    // Every counted row is written once. The row in progress is not counted; its UPDATE may have
    // reached the server before the link went silent.
    bool othersUntouched = false;
    const int written = rowsWritten(&othersUntouched);
    EXPECT_TRUE(written == shown || written == shown + 1) << written << " written, " << shown;
    EXPECT_TRUE(othersUntouched);
    EXPECT_EQ(executions(), written);
    RecordProperty("stop_ms", static_cast<int>(sinceStop.elapsed()));
    RecordProperty("rows_shown", shown);
    RecordProperty("rows_written", written);

    // A fresh connection, through the proxy again, converts every row.
    proxy->disarm();
    press(frm, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(answer.boxes().size(), 1u) << answer.boxes().back().text.toStdString();
    EXPECT_EQ(frm.lblStatus->text(), processed(rowCount));
    EXPECT_EQ(rowsWritten(&othersUntouched), rowCount);
    EXPECT_EQ(proxy->connections(), 2);
}

INSTANTIATE_TEST_SUITE_P(RunSilentLink, StopOnASilentLink,
                         testing::Values(StallCase{"AtAnUpdate", bytesBeforeAnUpdateStall},
                                         StallCase{"AtAFetch", bytesBeforeAFetchStall}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunSilentLink, CloseBoxWhileStopWaitsEndsTheProgramOnceTheSessionIsGivenUp) {
    bool stopped = false;
    QElapsedTimer sinceStop;
    whileRunning([&] {
        if (!stopped && stalled()) {
            stopped = true;
            sinceStop.start();
            press(frm, Qt::Key_S, Qt::AltModifier);
            frm.windowHandle()->close(); // as the close box
        }
    });
    MessageBoxWatcher answer;
    EXPECT_EQ(startAndWaitForTheProgramToEnd(60000, [this] { proxy->cut(); }), 0)
        << "the program did not end";
    ASSERT_TRUE(stopped) << "the link never went silent";
    EXPECT_LT(sinceStop.elapsed(), giveUpBoundMs);
    EXPECT_EQ(answer.box().text, givenUp(countShown(frm.lblStatus->text()) + 1));
    EXPECT_FALSE(frm.isVisible());
}

} // namespace
