#include "crashreport/CrashReporter.h"

#include "ExceptionBox.h"
#include "RawRecord.h"
#include "Reporting.h"
#include "Secrets.h"
#include "SystemInfo.h"
#include "ThisProcess.h"
#include "ThrowSite.h"
#include "crashreport/record/ExceptionType.h"
#include "crashreport/record/FatalHandlers.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <set>

namespace quillmark::crashreport {
namespace {

// Only inside a catch block: the class and text of the exception being handled.
QString currentClass() {
    const std::type_info* type = record::currentExceptionType();
    return type ? QString::fromStdString(record::readableName(*type)) : QString();
}

QString currentMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("(an exception that carries no message)");
    }
}

bool isFiltered(const QString& className) {
    // The one class whose message is shown in the simple box, without a report.
    const QLatin1String filtered("EDBEditError");
    return className == filtered || className.endsWith(QLatin1String("::") + filtered);
}

void completeInProcess(Failure& failure);

// The throw site recorded for this exception; if it was thrown where our __cxa_throw does not
// see it, the stack where it was caught.
Failure describeCurrentException(const QString& className) {
    Failure failure;
    failure.cause = QStringLiteral("exception");
    failure.className = className;
    failure.message = currentMessage();
    const ThrowSite& site = lastThrowSite();
    if (site.frameCount && site.type == record::currentExceptionType()) {
        failure.frames.assign(site.frames.begin(),
                              site.frames.begin() + static_cast<std::ptrdiff_t>(site.frameCount));
        for (int i = 0; registerNames()[i]; ++i)
            failure.registers.emplace_back(QString::fromLatin1(registerNames()[i]),
                                           site.registers[static_cast<std::size_t>(i)]);
        failure.stackAddress = site.stackAddress;
        failure.stack = QByteArray(reinterpret_cast<const char*>(site.stack.data()),
                                   static_cast<qsizetype>(site.stackSize));
    } else {
        failure.frames = thisProcess::stack(1);
    }
    completeInProcess(failure);
    return failure;
}

Failure describeCallSite(const QString& text) {
    Failure failure;
    failure.cause = QStringLiteral("failure reported by the program");
    failure.message = text;
    failure.frames = thisProcess::stack(2); // from the caller of reportFailure on
    completeInProcess(failure);
    return failure;
}

// What every failure of this process adds to its frames and registers.
void completeInProcess(Failure& failure) {
    failure.programFile = QCoreApplication::applicationFilePath();
    failure.pid = thisProcess::id();
    failure.tid = thisProcess::threadId();
    failure.firstFrameReturns = true;
    secrets::scrub(failure.stack);
    if (!failure.frames.empty()) {
        failure.codeAddress = failure.frames.front() - 64;
        failure.code = thisProcess::readMemory(failure.codeAddress, 128);
    }
    failure.threads = threadList(failure.pid);
    failure.maps = readProcFile(QStringLiteral("/proc/self/maps"));
}

// The same failing stack twice in one run is reported once.
bool isDuplicate(const Failure& failure) {
    // Only the failing thread's stack is compared.
    static std::set<std::vector<std::uintptr_t>> seen;
    return !seen.insert(failure.frames).second;
}

// Called inside a catch block for an exception nothing else caught.
void reportCurrentException(bool canContinue) {
    const QString className = currentClass();
    if (isFiltered(className)) {
        // A filtered failure gets this box and nothing else.
        // Its message, its class under Details.
        SimpleBox box(boxTitle(), secrets::scrub(currentMessage()), className);
        box.exec();
        return;
    }
    const Failure failure = describeCurrentException(className);
    if (!isDuplicate(failure))
        reportFailure(failure, canContinue);
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    if (event->type() == QEvent::Show)
        secrets::watch(receiver);
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentException(true);
        return false;
    }
}

void Application::reportFailure(const QString& text) {
    if (std::current_exception()) {
        reportCurrentException(true);
        return;
    }
    Failure failure = describeCallSite(text);
    if (isDuplicate(failure))
        return;
    crashreport::reportFailure(failure, true);
}

void install() {
    // The handlers are always installed.
    QDir().mkpath(dataFolder());
    try {
        saveLeftoverRecords(dataFolder());
    } catch (...) {
        reportCurrentException(true);
    }
    record::installFatalHandlers(
        QFileInfo(QCoreApplication::applicationFilePath()).filesystemFilePath(),
        QDir(dataFolder()).filesystemPath());
}

int runMessageLoop(QApplication& application) {
    // Nothing watches the loop for a freeze.
    // No freeze check, so no time to wait.
    // No freeze is reported, so none twice.
    // Nothing looks for leaks when the loop ends.
    for (;;) {
        try {
            return application.exec();
        } catch (...) {
            reportCurrentException(true);
        }
    }
}

} // namespace quillmark::crashreport
