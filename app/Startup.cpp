#include "Startup.h"

#include "TerminationSignals.h"
#include "crashreport/CrashReporter.h"
#include "settings/SettingsError.h"
#include "ufrmMain.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <iostream>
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

// A failure of the settings file, in a plain box titled with the program's file name; on standard
// error instead when no one may be there to answer a box.
void tell(const char* text, bool unattended) {
    if (unattended) {
        std::cerr << "Quillmark: " << text << '\n';
        return;
    }
    QMessageBox box(QMessageBox::Critical,
                    QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                    QString::fromUtf8(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The end of the session has no one to answer a box: each one waiting is closed, its text kept on
// standard error, so that a run can end and the program with it.
void closeWaitingBoxes() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            std::cerr << "Quillmark: " << box->text().toStdString() << '\n';
            box->reject();
        }
}

// The one write of the settings file, at the end of the program, after the save the window's
// destruction would make. False when it failed, after telling why.
bool writeSettings(ui::TfrmMain& window, bool unattended) {
    window.fsMain.saveAtEnd();
    try {
        window.iniMain.close();
        return true;
    } catch (const settings::SettingsError& e) {
        tell(e.what(), unattended);
        return false;
    }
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
        tell(e.what(), false);
        return 1;
    }
    QObject::connect(&frmMain->fsMain, &ui::FormStorageFilter::failed, &application,
                     &crashreport::Application::reportFailure);
    frmMain->setObjectName(QStringLiteral("frmMain"));

    // Ended by a signal: the window closes as by its close box, a run after its row in progress.
    bool unattended = false;
    const TerminationSignals endOfSession([&](int) {
        unattended = true;
        closeWaitingBoxes();
        if (frmMain)
            frmMain->stopAndClose();
    });
    // Written as the loop ends, while a box can still tell a failure; on Windows this is also the
    // end of the session, after which the process does not come back from the loop.
    int exitCode = 0;
    QObject::connect(&application, &QCoreApplication::aboutToQuit, frmMain.get(), [&] {
        if (!writeSettings(*frmMain, unattended))
            exitCode = 1;
    });

    showAsStarted(*frmMain);
    crashreport::runMessageLoop(application);
    frmMain.reset(); // written already, unless the loop ended without telling
    return exitCode;
}

} // namespace quillmark::app
