// The start-up shows the window, runs until it is closed, writes the settings once and gives 0.
#include "Startup.h"

#include "DialogScript.h"
#include "ReportBuilder.h"
#include "WindowTesting.h"
#include "crashreport/CrashReporter.h"
#include "ufrmMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <unistd.h>

using quillmark::ui::TfrmMain;

using namespace quillmark::testing;

namespace {

quillmark::crashreport::Application& application() {
    return *static_cast<quillmark::crashreport::Application*>(qApp);
}

// Counts the writes that put a file named `name` in place in `folder`.
class WriteCounter {
  public:
    WriteCounter(const QString& folder, QByteArray name)
        : fd_(inotify_init1(IN_NONBLOCK)), name_(std::move(name)) {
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

// Clicks the main window's Close button once the window is shown, polling every `milliseconds` for
// as long as it lives.
class CloseOnceShown {
  public:
    explicit CloseOnceShown(int milliseconds) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* window = qobject_cast<TfrmMain*>(widget);
                    window && window->isVisible() && !shown_) {
                    shown_ = true;
                    QMetaObject::invokeMethod(window->btnClose, &QPushButton::click,
                                              Qt::QueuedConnection);
                }
        });
        poll_.start(milliseconds);
    }
    bool shown() const { return shown_; }

  private:
    QTimer poll_;
    bool shown_ = false;
};

TEST(StartupTest, StartsTheWindowAndEndsWithExitCodeZeroAndOneSettingsWrite) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    WriteCounter writes(config.path(), "quillmark.txt");

    const CloseOnceShown closer(20);

    EXPECT_EQ(quillmark::app::runMainWindow(application()), 0);
    EXPECT_TRUE(closer.shown());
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
    QFile::remove(quillmark::crashreport::reportFilePath());

    DialogScript script;
    script.when(QStringLiteral("startup_tests"),
                [](QWidget* box) { clickButton(box, QStringLiteral("continue application")); });
    bool shownAfterTheBox = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!script.finished() || QApplication::activeModalWidget() || shownAfterTheBox)
            return;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<TfrmMain*>(widget); window && window->isVisible()) {
                shownAfterTheBox = true;
                QMetaObject::invokeMethod(window->btnClose, &QPushButton::click,
                                          Qt::QueuedConnection);
            }
    });
    poll.start(20);

    EXPECT_EQ(quillmark::app::runMainWindow(application()), 0);
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(shownAfterTheBox);
    EXPECT_EQ(countOf(readAll(quillmark::crashreport::reportFilePath()),
                      quillmark::crashreport::reportStart),
              1);
}

// A settings file that exists and cannot be read stops the start with a plain box naming the file
// and the reason; the window never comes up and nothing is reported or written.
struct Unreadable {
    const char* name;
    std::function<void(const QString& path)> make;
    const char* reason;
    friend void PrintTo(const Unreadable& c, std::ostream* out) { *out << c.name; }
};

class UnreadableSettings : public ::testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableSettings, StopTheStartWithAMessageNamingTheFile) {
    QTemporaryDir config;
    QFile::setPermissions(config.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther);
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString path = config.filePath(QStringLiteral("quillmark.txt"));
    GetParam().make(path);
    QFile::remove(quillmark::crashreport::reportFilePath());

    const quillmark::testing::MessageBoxWatcher boxes({}, 20);
    const CloseOnceShown closer(10);

    // Root reads every file; as another user for the file system, the permissions count again.
    const bool root = geteuid() == 0;
    if (root)
        setfsuid(65534);
    const int exitCode = quillmark::app::runMainWindow(application());
    if (root)
        setfsuid(0);

    EXPECT_EQ(exitCode, 1);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_FALSE(closer.shown());
    const quillmark::testing::ShownBox& box = boxes.box();
    EXPECT_EQ(box.title, QStringLiteral("startup_tests"));
    EXPECT_EQ(box.format, Qt::PlainText);
    EXPECT_EQ(box.text,
              QStringLiteral(
                  "Cannot read the settings file \"%1\": %2. Make it a readable file or remove it, "
                  "then start the program again.")
                  .arg(path, QString::fromLatin1(GetParam().reason)));
    EXPECT_FALSE(QFile::exists(quillmark::crashreport::reportFilePath()));
    EXPECT_TRUE(QFileInfo::exists(path)) << "what was there stays";
}

INSTANTIATE_TEST_SUITE_P(
    StartupTest, UnreadableSettings,
    ::testing::Values(Unreadable{"a_folder_of_that_name",
                                 [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); },
                                 "it is not a file"},
                      Unreadable{"no_read_permission",
                                 [](const QString& path) {
                                     QFile file(path);
                                     ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                     file.write("[frmMain]\r\nedtServer_Text=db1\r\n");
                                     file.close();
                                     file.setPermissions(QFileDevice::WriteOwner);
                                 },
                                 "Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
