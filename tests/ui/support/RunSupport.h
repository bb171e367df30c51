#pragma once
// What the run's window tests share beyond StandInSql.h: a window driven the way a user drives it.

#include "StandInSql.h"
#include "WindowTesting.h"
#include "ufrmMain.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

using quillmark::ui::TfrmMain;

// What a message box showed while a run was going on.
struct Box : quillmark::testing::ShownBox {
    QString startCaption; // btnStart's caption while the box was up
};

// Fills the window in as a user does for a SQL Server login of the stand-in.
inline void fillIn(TfrmMain& form, const QString& serverName, const QString& table,
                   const QString& key, const QString& source, const QString& target) {
    form.edtServer->setText(serverName);
    form.edtDB->setText(QString::fromStdString(kDatabase));
    form.rbAuthSQL->setChecked(true);
    form.edtLogin->setText(QString::fromStdString(kLogin));
    form.edtPW->setText(QString::fromStdString(kPassword));
    form.edtTable->setText(table);
    form.edtColKey->setText(key);
    form.edtColSource->setText(source);
    form.edtColTarget->setText(target);
}

// Calls `step` every `milliseconds` (0: after each pass of the run's message processing) while
// the window's run goes on and no box is up.
inline void whileRunning(TfrmMain& form, QTimer& timer, std::function<void()> step,
                         int milliseconds) {
    QObject::connect(&timer, &QTimer::timeout, [&form, step = std::move(step)] {
        if (form.btnStart->Tag == 1 && QApplication::activeModalWidget() == nullptr)
            step();
    });
    timer.start(milliseconds);
}

// The window, filled in and started the way a user does it. Every message box is recorded and
// dismissed with its OK button; `duringRun` is called after each pass of the window's own message
// processing while the run goes on.
class RunWindow {
  public:
    RunWindow() { form.show(); }

    void fill(const StandIn& server, const QString& table, const QString& key,
              const QString& source, const QString& target) {
        fillIn(form, QString::fromStdString(server.serverName()), table, key, source, target);
    }

    // Clicks Start and returns when the run has ended.
    void start(std::function<void(RunWindow&)> duringRun = {}) {
        std::vector<QString> startCaptions;
        const quillmark::testing::MessageBoxWatcher watcher(
            [&] { startCaptions.push_back(form.btnStart->text()); }, 0);
        QTimer during;
        if (duringRun)
            whileRunning(
                form, during, [&] { duringRun(*this); }, 0);
        form.btnStart->click();
        during.stop();
        for (std::size_t i = 0; i < watcher.boxes().size(); ++i)
            boxes.push_back({watcher.boxes()[i], startCaptions[i]});
    }

    QString status() const { return form.lblStatus->text(); }

    TfrmMain form;
    std::vector<Box> boxes;
};

} // namespace testsupport
