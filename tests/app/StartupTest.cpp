// The start-up shows the window, runs until it is closed, writes the settings once and gives 0.
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "DialogScript.h"
#include "ReportBuilder.h"
#include "Startup.h"
#include "crashreport/CrashReporter.h"
#include "ufrmMain.h"

namespace {

// Counts the writes that put a file named `name` in place in `folder`.
class WriteCounter {
public:
    WriteCounter(const QString& folder, QByteArray name) : fd_(inotify_init1(IN_NONBLOCK)), name_(std::move(name)) {
        inotify_add_watch(fd_, folder.toLocal8Bit().constData(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~WriteCounter() { close(fd_); }
    int count() {
        alignas(inotify_event) char buffer[8192];
        ssize_t got;
        while ((got = read(fd_, buffer, sizeof buffer)) > 0)
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len && name_ == event->name)
                    ++count_;
                at += sizeof(inotify_event) + event->len;
            }
        return count_;
    }

private:
    int fd_;
    QByteArray name_;
    int count_ = 0;
};

TEST(StartupTest, StartsTheWindowAndEndsWithExitCodeZeroAndOneSettingsWrite) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    WriteCounter writes(config.path(), "quillmark.txt");

    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<TfrmMain*>(widget); window && window->isVisible() && !shown) {
                shown = true;
                QMetaObject::invokeMethod(window->btnClose, &QPushButton::click, Qt::QueuedConnection);
            }
    });
    poll.start(20);

    EXPECT_EQ(quillmark::app::runMainWindow(*qApp), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(writes.count(), 1);
    QFile file(config.filePath(QStringLiteral("quillmark.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("[frmMain]"));
}

TEST(StartupTest, SettingsThatCantBeRestoredGoToTheReporterAndTheWindowStillComesUp) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QFile settings(config.filePath(QStringLiteral("quillmark.txt")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[frmMain]\r\nFormVersion=abc\r\n");
    settings.close();
    QFile::remove(crashreport::reportFilePath());

    DialogScript script;
    script.when(QStringLiteral("startup_tests"), [](QWidget* box) { clickButton(box, QStringLiteral("continue application")); });
    bool shownAfterTheBox = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!script.finished() || QApplication::activeModalWidget() || shownAfterTheBox)
            return;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<TfrmMain*>(widget); window && window->isVisible()) {
                shownAfterTheBox = true;
                QMetaObject::invokeMethod(window->btnClose, &QPushButton::click, Qt::QueuedConnection);
            }
    });
    poll.start(20);

    EXPECT_EQ(quillmark::app::runMainWindow(*qApp), 0);
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(shownAfterTheBox);
    EXPECT_EQ(countOf(readAll(crashreport::reportFilePath()), crashreport::reportStart), 1);
}

} // namespace
