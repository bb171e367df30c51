// The conversion run: the Start/Stop handler and the row loop.
#include "convert/AnsiCodePage.h"
#include "data/ServerWait.h"
#include "run/BatchedRun.h"
#include "run/Columns.h"
#include "ufrmMain.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <exception>

namespace quillmark::ui {

namespace {

std::u16string textOf(const QLineEdit* edit) {
    return edit->text().toStdU16String();
}

// The window's side of a run: after each row the count in the status line and one pass of
// message processing, where a Stop click (or Alt+S, or the close box) is handled before the next
// row. The text is set for every row, but the label is painted at most once per display refresh:
// a paint and its trip to the display cost a hundred times what the rest of a row's window work
// does. When the run ends, however it ends, the label paints its last text.
class WindowProgress final : public quillmark::run::BatchProgress {
  public:
    WindowProgress(QLabel* status, const bool& abort)
        : status_(status), abort_(abort), frameMs_(frameMs(status)) {}
    ~WindowProgress() {
        setPainting(true);
        status_->updateGeometry(); // sized for the last text, which may have come between frames
    }
    WindowProgress(const WindowProgress&) = delete;
    WindowProgress& operator=(const WindowProgress&) = delete;

    bool stopRequested() override { return abort_; }
    // Told after every row read; the count changes, and the window is told, once a row is
    // written.
    void advanced(const quillmark::run::BatchedRunReport& report) override {
        const int count = static_cast<int>(report.written);
        if (count == shown_)
            return;
        shown_ = count;
        const bool paint = !lastPaint_.isValid() || lastPaint_.elapsed() >= frameMs_;
        if (paint != painting_)
            setPainting(paint);
        status_->setText(QStringLiteral("Processed %1 items...").arg(count));
        if (paint)
            lastPaint_.start();
        QCoreApplication::processEvents();
    }

  private:
    static qint64 frameMs(const QWidget* widget) {
        const QScreen* screen = widget->screen();
        const qreal hz =
            screen != nullptr && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
        return static_cast<qint64>(std::ceil(1000.0 / hz));
    }

    // Between frames the label neither paints nor, held at its size, asks the window to size it
    // again for every new text (measured: 1.6 against 3 us a row).
    void setPainting(bool on) {
        painting_ = on;
        if (on) {
            status_->setMinimumSize(0, 0);
            status_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        status_->setUpdatesEnabled(on);
        if (!on)
            status_->setFixedSize(status_->size());
    }

    QLabel* status_;
    const bool& abort_;
    const qint64 frameMs_;
    QElapsedTimer lastPaint_;
    bool painting_ = true;
    int shown_ = 0;
};

// While the server keeps a statement waiting, the window goes on handling its events (repaint,
// the Stop click, the close box); a Stop then cancels that statement.
class WindowServerWait final : public quillmark::data::ServerWait {
  public:
    explicit WindowServerWait(const bool& abort)
        : abort_(abort), dispatcher_(QAbstractEventDispatcher::instance()) {
        tick_.start(50); // a pending Stop is looked at even when nothing else happens
    }

    void waitSome() override { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }
    void wake() noexcept override { dispatcher_->wakeUp(); }
    bool cancelRequested() override { return abort_; }

  private:
    const bool& abort_;
    QAbstractEventDispatcher* dispatcher_;
    QTimer tick_;
};

} // namespace

void TfrmMain::btnStartClick() {
    using quillmark::data::Authentication;

    if (btnStart->Tag == 1) {
        FAbort = true;
        return;
    }
    // A target that is the key column would rewrite the keys the UPDATE finds its rows by: refused
    // before anything is sent.
    if (const auto refusal = quillmark::run::keyAsTargetRefusal(runNames())) {
        showError(QString::fromStdString(*refusal));
        return;
    }
    lblStatus->setText(QString());
    SetIdle(false);
    FAbort = false;

    connMain.setServer(textOf(edtServer));
    connMain.setDatabase(textOf(edtDB));
    if (rbAuthWin->isChecked()) {
        connMain.setAuthentication(Authentication::Windows);
    } else {
        connMain.setAuthentication(Authentication::Server);
        connMain.setUsername(textOf(edtLogin));
        connMain.setPassword(textOf(edtPW));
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
        showError(QStringLiteral("Error connecting to server: ") + QString::fromUtf8(e.what()));
    }
    QApplication::restoreOverrideCursor();
    SetIdle(true);
}

void TfrmMain::showError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText); // server messages and typed names are shown as they stand
    box.exec();
}

quillmark::run::TableNames TfrmMain::runNames() const {
    return {textOf(edtTable), textOf(edtColKey), textOf(edtColSource), textOf(edtColTarget)};
}

void TfrmMain::ConvertRows() {
    WindowProgress progress(lblStatus, FAbort);
    quillmark::run::BatchedRunReport report;
    quillmark::run::convertRows(connMain, qryMain, dmlMain, runNames(),
                                quillmark::convert::systemAnsiCodePage(),
                                quillmark::run::oneRowAtATime(), progress, report);
}

} // namespace quillmark::ui
