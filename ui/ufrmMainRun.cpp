// The conversion run: the Start/Stop handler and the row loop.
#include "convert/AnsiCodePage.h"
#include "data/ServerWait.h"
#include "run/ConvertRows.h"
#include "ufrmMain.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <exception>

namespace {

std::u16string Text(const QLineEdit* edit) {
    return edit->text().toStdU16String();
}

// The window's side of a run: after each row the count in the status line and one pass of
// message processing, where a Stop click sets the flag read before the next row.
class WindowProgress final : public quillmark::run::Progress {
  public:
    WindowProgress(QLabel* status, const bool& abort) : FStatus(status), FAbort(abort) {}

    bool stopRequested() override { return FAbort; }
    void rowWritten(int count) override {
        FStatus->setText(QStringLiteral("Processed %1 items...").arg(count));
        QCoreApplication::processEvents();
    }

  private:
    QLabel* FStatus;
    const bool& FAbort;
};

// While the server keeps a statement waiting, the window goes on handling its events (repaint,
// the Stop click, the close box); a Stop then cancels that statement.
class WindowServerWait final : public quillmark::data::ServerWait {
  public:
    explicit WindowServerWait(const bool& abort)
        : FAbort(abort), FDispatcher(QAbstractEventDispatcher::instance()) {}

    void waitSome() override { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }
    void wake() noexcept override { FDispatcher->wakeUp(); }
    bool cancelRequested() override { return FAbort; }

  private:
    const bool& FAbort;
    QAbstractEventDispatcher* FDispatcher;
};

} // namespace

void TfrmMain::btnStartClick() {
    using quillmark::data::Authentication;

    if (btnStart->Tag == 1) {
        FAbort = true;
        return;
    }
    lblStatus->setText(QString());
    SetIdle(false);
    FAbort = false;

    connMain.setServer(Text(edtServer));
    connMain.setDatabase(Text(edtDB));
    if (rbAuthWin->isChecked()) {
        connMain.setAuthentication(Authentication::Windows);
    } else {
        connMain.setAuthentication(Authentication::Server);
        connMain.setUsername(Text(edtLogin));
        connMain.setPassword(Text(edtPW));
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        WindowServerWait wait(FAbort);
        quillmark::data::WaitingOnServer waiting(wait);
        connMain.connect();
        lblStatus->setText(QStringLiteral("Connected to database..."));
        QCoreApplication::processEvents();
        ConvertRows();
    } catch (const quillmark::data::Cancelled&) {
        // A Stop while the server kept a statement waiting: the run ends quietly, as at a row's
        // end.
    } catch (const std::exception& e) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                        QStringLiteral("Error connecting to server: ") +
                            QString::fromUtf8(e.what()),
                        QMessageBox::Ok, this);
        box.exec();
    }
    QApplication::restoreOverrideCursor();
    SetIdle(true);
}

void TfrmMain::ConvertRows() {
    const quillmark::run::TableNames names{Text(edtTable), Text(edtColKey), Text(edtColSource),
                                           Text(edtColTarget)};
    WindowProgress progress(lblStatus, FAbort);
    quillmark::run::convertRows(qryMain, dmlMain, names, quillmark::systemAnsiCodePage(), progress);
}
