#include "MailHandOff.h"

#include "ReportFile.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <optional>
#include <string_view>
#include <vector>

#ifdef Q_OS_WIN
#include <mapi.h>
#include <windows.h>
#endif

namespace quillmark::crashreport {
namespace {

const QString subject = QStringLiteral("bug report");
const QString body = QStringLiteral("please find the bug report attached");

const char* const steps[] = {"Preparing attachments...",
                             "Searching for mail server...",
                             "Connecting to server...",
                             "Sending mail...",
                             "Setting fields...",
                             "Sending attachments...",
                             "Finalizing..."};
constexpr int stepCount = sizeof steps / sizeof *steps;

// How long the mail program may take to accept the mail before the hand-off counts as failed.
constexpr int kMailProgramMs = 15000;

// Modal over the box it comes from; once sending has failed it says so and waits for OK, staying
// the window it is (a dialog hidden and shown again in exec() may never come back on X11).
class ProgressBox : public QDialog {
  public:
    explicit ProgressBox(QWidget* parent) : QDialog(parent) {
        setWindowTitle(QStringLiteral("Sending bug report..."));
        setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint &
                       ~Qt::WindowCloseButtonHint);
        setWindowModality(Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(this);
        text_ = new QLabel(this);
        text_->setTextFormat(Qt::PlainText);
        bar_ = new QProgressBar(this);
        bar_->setRange(0, stepCount);
        ok_ = new QPushButton(QStringLiteral("OK"), this);
        ok_->setVisible(false);
        layout->addWidget(text_);
        layout->addWidget(bar_);
        layout->addWidget(ok_, 0, Qt::AlignRight);
        connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
        setMinimumWidth(360);
        show();
    }
    void step(int index) {
        text_->setText(QString::fromLatin1(steps[index]));
        bar_->setValue(index);
        QCoreApplication::processEvents();
    }
    // `reportFile`, where the report stays to be sent by hand; empty if it is not kept.
    void fail(const QString& reportFile) {
        text_->setText(QStringLiteral("Sorry, sending the bug report didn't work."));
        if (!reportFile.isEmpty()) {
            // Not wrapped: the box takes the size of the text, the path on a line of its own.
            auto* where = new QLabel(
                QStringLiteral("The report is saved in\n%1\nYou can send that file by hand.")
                    .arg(QDir::toNativeSeparators(reportFile)),
                this);
            where->setTextFormat(Qt::PlainText);
            where->setTextInteractionFlags(Qt::TextSelectableByMouse);
            static_cast<QVBoxLayout*>(layout())->insertWidget(1, where);
        }
        bar_->setVisible(false);
        ok_->setVisible(true);
        ok_->setDefault(true);
        adjustSize();
        raise();
        activateWindow();
        ok_->setFocus();
        QEventLoop loop;
        connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }

  private:
    QLabel* text_;
    QProgressBar* bar_;
    QPushButton* ok_;
};

#ifdef Q_OS_WIN
// The system's mail interface: the user's mail program opens the mail with its attachments. Whether
// the mail was taken; nothing if there is no such interface.
std::optional<bool> sendThroughMailInterface(const QStringList& files) {
    HMODULE mapi = LoadLibraryW(L"MAPI32.DLL");
    if (!mapi)
        return std::nullopt;
    auto* sendMail = reinterpret_cast<LPMAPISENDMAIL>(
        reinterpret_cast<void*>(GetProcAddress(mapi, "MAPISendMail")));
    std::optional<bool> sent;
    if (sendMail) {
        QByteArray subjectText = subject.toLocal8Bit(), bodyText = body.toLocal8Bit();
        std::vector<QByteArray> paths, names;
        std::vector<MapiFileDesc> attachments;
        for (const QString& file : files) {
            paths.push_back(QDir::toNativeSeparators(file).toLocal8Bit());
            names.push_back(QFileInfo(file).fileName().toLocal8Bit());
        }
        for (std::size_t i = 0; i < paths.size(); ++i) {
            MapiFileDesc attachment{};
            attachment.nPosition = static_cast<ULONG>(-1);
            attachment.lpszPathName = paths[i].data();
            attachment.lpszFileName = names[i].data();
            attachments.push_back(attachment);
        }
        MapiMessage message{};
        message.lpszSubject = subjectText.data();
        message.lpszNoteText = bodyText.data();
        message.nFileCount = static_cast<ULONG>(attachments.size());
        message.lpFiles = attachments.data();
        sent = sendMail(0, 0, &message, MAPI_DIALOG | MAPI_LOGON_UI, 0) == SUCCESS_SUCCESS;
    }
    FreeLibrary(mapi);
    return sent;
}

// Without the mail interface a mail link is all there is; it can't carry attachments, so the body
// says where the report is.
bool openMailLink(const QString& report) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), subject);
    query.addQueryItem(QStringLiteral("body"),
                       body + QStringLiteral(": ") + QDir::toNativeSeparators(report));
    QUrl link(QStringLiteral("mailto:"));
    link.setQuery(query);
    return QDesktopServices::openUrl(link);
}
#endif

// A new file in a folder of our own: nothing else sees it half-written, so nothing is replaced.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::NewOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// Runs the mail program while the progress box stays responsive; true if it took the mail within
// kMailProgramMs. One that takes longer is ended: whether it took the mail cannot be known.
bool runMailProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return false;
    limit.start(kMailProgramMs);
    if (process.state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

bool handToMailProgram(QWidget* parent, const Outgoing& outgoing) {
    // The mail program runs behind the progress box, which stays responsive.
    ProgressBox box(parent);
    box.step(0);
    // Removed with everything in it (the screenshot too) unless the mail program takes the mail.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quillmark-bugreport-XXXXXX"));
    const QString report = folder.filePath(QString::fromLatin1(reportFileName));
    const QString screenshot = folder.filePath(QStringLiteral("screenshot.png"));
    bool ok = folder.isValid() && writeFile(report, outgoing.attachmentText.toUtf8());
    if (ok && !outgoing.screenshot.isNull())
        ok = outgoing.screenshot.save(screenshot, "PNG");

    if (ok) {
        box.step(1);
        // Windows: the system's mail interface, else a mail link; elsewhere xdg-email.
        // No recipient is given: the user enters it in the mail program.
#ifdef Q_OS_WIN
        QStringList files{report};
        if (!outgoing.screenshot.isNull())
            files << screenshot;
        box.step(2);
        box.step(3);
        const std::optional<bool> taken = sendThroughMailInterface(files);
        ok = taken ? *taken : openMailLink(report);
#else
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
        ok = !program.isEmpty();
        if (ok) {
            box.step(2);
            QStringList arguments{QStringLiteral("--utf8"),
                                  QStringLiteral("--subject"),
                                  subject,
                                  QStringLiteral("--body"),
                                  body,
                                  QStringLiteral("--attach"),
                                  report};
            if (!outgoing.screenshot.isNull())
                arguments << QStringLiteral("--attach") << screenshot;
            box.step(3);
            ok = runMailProgram(program, arguments);
        }
#endif
    }
    if (!ok) {
        folder.remove();
        // A report not sent stays in its file.
        box.fail(QFile::exists(outgoing.reportFile) ? outgoing.reportFile : QString());
        return false;
    }
    // The mail program reads the attachments after we are done, so their folder stays.
    folder.setAutoRemove(false);
    box.step(4);
    box.step(5);
    box.step(6);
    // The report file goes once the mail is taken.
    if (!outgoing.reportFile.isEmpty())
        QFile::remove(outgoing.reportFile);
    return true;
}

} // namespace quillmark::crashreport
