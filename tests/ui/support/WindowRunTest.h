#pragma once
// What the tests that act on the window while its run goes on share: the stand-in, a session to
// it, the window filled in for a table of rows that each hold "ab", and a watch on the run.

#include "RunSupport.h"
#include "ServerRequests.h"
#include "WindowTesting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace testsupport {

class WindowRunTest : public testing::Test {
  protected:
    // Shows the window and fills it in for table t of the stand-in reached as `serverName`.
    void showFilledIn(const std::string& serverName) {
        quillmark::testing::showAndActivate(frm);
        fillIn(frm, QString::fromStdString(serverName), "t", "id", "src", "dst");
    }

    // Creates `table` with `rows` rows whose source is N'ab' and names it in the window.
    void makeTable(const std::string& table, int rows) {
        sql.exec("CREATE TABLE " + table +
                 " (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
        for (int id = 1; id <= rows; ++id)
            sql.exec("INSERT INTO " + table + " (id, src) VALUES (" + std::to_string(id) +
                     ", N'ab')");
        frm.edtTable->setText(QString::fromStdString(table));
    }

    // The rows of the window's table whose target holds the narrowed "ab"; `othersUntouched`, when
    // given, says whether every other target is still NULL.
    int rowsWritten(bool* othersUntouched = nullptr) {
        int written = 0;
        bool untouched = true;
        for (const auto& value :
             sql.column("SELECT dst FROM " + frm.edtTable->text().toStdString())) {
            if (value == std::optional<Bytes>(Bytes{'a', 'b'}))
                ++written;
            else if (value.has_value())
                untouched = false;
        }
        if (othersUntouched != nullptr)
            *othersUntouched = untouched;
        return written;
    }

    // The executions of the prepared UPDATE the stand-in has seen: one for each row written.
    int executions() {
        return countRequests(server, "sp_execute") + countRequests(server, "sp_prepexec");
    }

    // Calls `step` every `milliseconds` (0: after each pass of the run's message processing) while
    // a run goes on and no box is up.
    void whileRunning(std::function<void()> step, int milliseconds) {
        testsupport::whileRunning(frm, watcher, std::move(step), milliseconds);
    }

    // True once the status line has shown the same text for longer than `milliseconds` with
    // `holds` true each time it was asked.
    bool statusUnchangedFor(qint64 milliseconds, bool holds = true) {
        const QString shown = frm.lblStatus->text();
        if (!holds || shown != lastShown) {
            lastShown = shown;
            sinceLastChange.invalidate();
            return false;
        }
        if (!sinceLastChange.isValid())
            sinceLastChange.start();
        return sinceLastChange.elapsed() > milliseconds;
    }

    // Presses Alt+S from the program's event loop, as a user would, and runs that loop until
    // closing the window ends it: its exit code, or 1 when `timeoutMs` passed first (after
    // `giveUp`). The watch on the run stops with it.
    int startAndWaitForTheProgramToEnd(int timeoutMs, std::function<void()> giveUp = {}) {
        QTimer::singleShot(0, &frm,
                           [this] { quillmark::testing::press(frm, Qt::Key_S, Qt::AltModifier); });
        QTimer::singleShot(timeoutMs, &frm, [giveUp] {
            if (giveUp)
                giveUp();
            QCoreApplication::exit(1);
        });
        const int exitCode = QApplication::exec();
        watcher.stop();
        return exitCode;
    }

    static QString processed(int count) {
        return QStringLiteral("Processed %1 items...").arg(count);
    }

    StandIn server;
    Sql sql{server.port()};
    TfrmMain frm;
    QTimer watcher;

  private:
    QElapsedTimer sinceLastChange;
    QString lastShown;
};

} // namespace testsupport
