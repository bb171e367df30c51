#include "Reporting.h"

#include "MailHandOff.h"
#include "ReportBuilder.h"
#include "ReportFile.h"
#include "Secrets.h"
#include "SendAssistant.h"
#include "crashreport/CrashReporter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>

namespace quillmark::crashreport {

QString dataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quillmark");
}

QString reportFilePath() {
    return dataFolder() + u'/' + QString::fromLatin1(reportFileName);
}

QString programFileName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString boxTitle() {
    return programFileName();
}

namespace {

// The attachment is the report file with this report completed by what the user typed; if the
// file no longer holds it, the report alone.
QString attachmentText(const QString& report, const QString& completed) {
    QFile file(reportFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return completed;
    QString all = QString::fromUtf8(file.readAll());
    const qsizetype at = all.lastIndexOf(report);
    return at < 0 ? completed : all.replace(at, report.size(), completed);
}

void send(QWidget* box, const QString& report, const QImage& screenshot) {
    // The one attachment is the report file, this report in it completed.
    SendAssistant assistant(box, screenshot, dataFolder() + QStringLiteral("/sendassistant.ini"));
    if (assistant.exec() != QDialog::Accepted)
        return;
    const QString completed = secrets::scrub(
        addSenderDetails(report, assistant.name(), assistant.email(), assistant.details()));
    handToMailProgram(
        box, {attachmentText(report, completed), assistant.screenshot(), reportFilePath()});
}

} // namespace

ExceptionBox::Choice reportFailure(const Failure& failure, bool canContinue) {
    // Every failure that gets here has a full report and the full box.
    // Other threads run on while the box is shown.
    // The screen as the failure left it, before any box of ours covers it.
    const QImage screenshot = grabScreen();
    QString report;
    {
        // The wait box is always shown.
        WaitBox wait;
        wait.show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        report = secrets::scrub(buildReport(failure));
        // Every report is saved before the box offers to send it.
        try {
            appendReport(reportFilePath(), report);
        } catch (const std::exception& e) {
            QMessageBox::warning(nullptr, programFileName(), QString::fromUtf8(e.what()));
        }
    }
    const QString title = boxTitle();
    // The report is shown by its button only.
    // Nothing goes out or to the clipboard but by the send button.
    ExceptionBox box(
        title, canContinue, [&](QWidget* owner) { send(owner, report, screenshot); },
        [&](QWidget* owner) { showReport(owner, title, report); });
    // The box waits for the user's choice.
    const int result = box.exec();
    // Esc or the close box: go on where the program can, else end it.
    const auto choice = result == 0 ? (canContinue ? ExceptionBox::Continue : ExceptionBox::Close)
                                    : static_cast<ExceptionBox::Choice>(result);
    if (choice == ExceptionBox::Restart)
        restartProgram();
    if (choice == ExceptionBox::Close)
        closeProgram();
    return choice;
}

void restartProgram() {
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
    closeProgram();
}

void closeProgram() {
    // The program is in no state to run its destructors; the report is saved already.
    std::_Exit(EXIT_FAILURE);
}

} // namespace quillmark::crashreport
