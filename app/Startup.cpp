#include "Startup.h"

#include "crashreport/CrashReporter.h"
#include "settings/SettingsError.h"
#include "ufrmMain.h"

#include <QFileInfo>
#include <QMessageBox>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quillmark::app {
namespace {

// The show command the program was started with, where the platform has one.
void showAsStarted(QWidget& window) {
#ifdef _WIN32
    STARTUPINFOW info{};
    info.cb = sizeof info;
    GetStartupInfoW(&info);
    if (info.dwFlags & STARTF_USESHOWWINDOW) {
        if (info.wShowWindow == SW_SHOWMAXIMIZED) {
            window.showMaximized();
            return;
        }
        if (info.wShowWindow == SW_SHOWMINNOACTIVE) {
            window.showMinimized();
            return;
        }
    }
#endif
    window.show();
}

} // namespace

int runMainWindow(crashreport::Application& application) {
    // A top-level widget owns its own task-bar button, so nothing is needed for that.
    std::unique_ptr<ui::TfrmMain> frmMain;
    try {
        frmMain = std::make_unique<ui::TfrmMain>();
    } catch (const quillmark::settings::SettingsError& e) {
        // The settings file exists and cannot be read (the window reads it as it is created): the
        // user is told which file and why, and the program does not start.
        QMessageBox box(QMessageBox::Critical,
                        QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                        QString::fromStdString(e.what()), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 1;
    }
    QObject::connect(&frmMain->fsMain, &ui::FormStorageFilter::failed, &application,
                     &crashreport::Application::reportFailure);
    frmMain->setObjectName(QStringLiteral("frmMain"));
    showAsStarted(*frmMain);
    crashreport::runMessageLoop(application);
    frmMain.reset(); // the settings are written as the window goes
    return 0;
}

} // namespace quillmark::app
