// The start-up shows the window, runs until it is closed, writes the settings once and gives 0.
#include "Startup.h"

#include "DialogScript.h"
#include "FullFolder.h"
#include "ReportBuilder.h"
#include "RunSupport.h"
#include "StandInSql.h"
#include "TerminationSignals.h"
#include "WindowTesting.h"
#include "crashreport/CrashReporter.h"
#include "ufrmMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

using quillmark::ui::TfrmMain;

using namespace quillmark::testing;

namespace {

// The cast is unchecked: the test program must have created its application object as this type.
quillmark::crashreport::Application& application() {
    return *static_cast<quillmark::crashreport::Application*>(qApp);
}

// Counts the writes that put a file named `name` in place in `folder`.
class WriteCounter {
  public:
    // Events are queued from here on, so the counter must exist before the run it watches.
    // Non-blocking, so that count() can empty the queue and return instead of waiting for more.
    WriteCounter(const QString& folder, QByteArray name)
        : fd_(inotify_init1(IN_NONBLOCK)), name_(std::move(name)) {
        // The folder is watched and not the file, which may not exist yet or may be replaced by a
        // rename. A file written in place counts when it is closed, one renamed into place when it
        // arrives; a temporary file of another name does not count.
        inotify_add_watch(fd_, folder.toLocal8Bit().constData(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~WriteCounter() { close(fd_); }
    // Adds what has happened since the last call to the running total, so it can be called again
    // without counting an event twice.
    int count() {
        // The events are read in place through a cast, so the buffer needs their alignment.
        alignas(inotify_event) char buffer[8192];
        ssize_t got;
        // Once the queue is empty, read fails instead of waiting, and the loop ends.
        while ((got = read(fd_, buffer, sizeof buffer)) > 0)
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len && name_ == event->name)
                    ++count_;
                // Events vary in length. The name quillmark.txt with its end mark takes 14 bytes,
                // padded to 16, so the step is 16 + 16 = 32.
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
    // Must be created before the main window runs, as that call returns only after the window has
    // closed.
    explicit CloseOnceShown(int milliseconds) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* window = qobject_cast<TfrmMain*>(widget);
                    window && window->isVisible() && !shown_) {
                    // The timer goes on after the click, so this mark keeps it from clicking
                    // twice.
                    shown_ = true;
                    // Queued, so the window closes from the event loop and not in the middle of
                    // this walk over the widgets.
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

// Calls `action` once, from the event loop, when the main window is shown.
class WhenShown {
  public:
    // Unlike a queued click, the action runs inside the timer's handler, and the window is passed
    // to it by reference.
    explicit WhenShown(std::function<void(TfrmMain&)> action) {
        QObject::connect(&poll_, &QTimer::timeout, [this, action = std::move(action)] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* window = qobject_cast<TfrmMain*>(widget);
                    window && window->isVisible() && !done_) {
                    // Marked and stopped before the action, which may itself process events, as a
                    // whole run does; the timer could otherwise start it a second time.
                    done_ = true;
                    poll_.stop();
                    action(*window);
                }
        });
        poll_.start(20);
    }
    bool done() const { return done_; }

  private:
    QTimer poll_;
    bool done_ = false;
};

QByteArray settingsIn(const QString& folder) {
    return readAll(folder + QStringLiteral("/quillmark.txt"));
}

TEST(StartupTest, StartsTheWindowAndEndsWithExitCodeZeroAndOneSettingsWrite) {
    QTemporaryDir config;
    // The settings folder is taken from the environment, so this has to be set before the start-up
    // runs.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    WriteCounter writes(config.path(), "quillmark.txt");

    const CloseOnceShown closer(20);

    EXPECT_EQ(quillmark::app::runMainWindow(application()), 0);
    EXPECT_TRUE(closer.shown());
    // A second save on the way out would show here as 2, even if it wrote the same text.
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
    // The file can be read, but its version is not a number. That makes it a failure to restore,
    // which goes to the reporter, unlike the unreadable files below, which stop the start.
    settings.write("[frmMain]\r\nFormVersion=abc\r\n");
    settings.close();
    // One report is expected at the end, so an older one must not be counted.
    QFile::remove(quillmark::crashreport::reportFilePath());

    DialogScript script;
    script.when(QStringLiteral("startup_tests"),
                [](QWidget* box) { clickButton(box, QStringLiteral("continue application")); });
    bool shownAfterTheBox = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Waits until the crash box has been answered and no modal dialog is left, so the window
        // seen is the one that comes up afterwards. The last condition keeps a later tick from
        // clicking again.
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

    // A failed restore does not change the exit code: the program ended normally by its Close
    // button.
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
    // Puts something unreadable at `path`; `reason` is the text the message must then give for it.
    std::function<void(const QString& path)> make;
    const char* reason;
    // Lets GoogleTest show the name of a case instead of the bytes of the struct.
    friend void PrintTo(const Unreadable& c, std::ostream* out) { *out << c.name; }
};

class UnreadableSettings : public ::testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableSettings, StopTheStartWithAMessageNamingTheFile) {
    QTemporaryDir config;
    // A temporary folder is open to its owner alone. When the test runs as root, the start-up acts
    // as another user, who must be able to enter the folder and find the file, or the reason would
    // be that of the folder.
    QFile::setPermissions(config.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther);
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString path = config.filePath(QStringLiteral("quillmark.txt"));
    // Done before the change of user below, while the test can still write to the folder.
    GetParam().make(path);
    QFile::remove(quillmark::crashreport::reportFilePath());

    const quillmark::testing::MessageBoxWatcher boxes({}, 20);
    // Should the window come up after all, this closes it, so the test fails instead of waiting
    // forever.
    const CloseOnceShown closer(10);

    // Root reads every file; as another user for the file system, the permissions count again.
    const bool root = geteuid() == 0;
    // Changes the user for file access alone and leaves the effective user as root, so it can be
    // undone afterwards.
    if (root)
        setfsuid(65534);
    const int exitCode = quillmark::app::runMainWindow(application());
    // Put back before the checks and the clean-up, which need the access of the owner.
    if (root)
        setfsuid(0);

    EXPECT_EQ(exitCode, 1);
    // Stops here if there is no box, as the checks below look into it.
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

struct EndingSignal {
    const char* name;
    int number;
    friend void PrintTo(const EndingSignal& c, std::ostream* out) { *out << c.name; }
};

class EndedBySignal : public ::testing::TestWithParam<EndingSignal> {};

// A logout, a shutdown or kill: the window closes as by its close box, what was typed is written
// once, and the program ends with 0.
TEST_P(EndedBySignal, WritesWhatWasTypedAndEndsWithZero) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    WriteCounter writes(config.path(), "quillmark.txt");
    // The window must be up before the typing, and the signal comes after it, so the typed text is
    // still unsaved when the program is told to end.
    const WhenShown typeAndSignal([](TfrmMain& window) {
        window.edtServer->setFocus();
        QTest::keyClicks(window.edtServer, QStringLiteral("typed\\Inst"));
        // The action goes on to its end; the window closes once the signal has been passed to the
        // event loop.
        std::raise(GetParam().number);
    });

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(quillmark::app::runMainWindow(application()), 0);
    const std::string told = ::testing::internal::GetCapturedStderr();
    // A line with this prefix is how a failed save is told after a signal, so a good end has none.
    EXPECT_EQ(told.find("Quillmark:"), std::string::npos) << told;
    EXPECT_TRUE(typeAndSignal.done());
    EXPECT_EQ(writes.count(), 1);
    // The line breaks on both sides tie the match to a whole line. The doubled backslash is a
    // single one in the file, stored as it was typed.
    EXPECT_TRUE(settingsIn(config.path()).contains("\r\nedtServer_Text=typed\\Inst\r\n"))
        << settingsIn(config.path()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(StartupTest, EndedBySignal,
                         ::testing::Values(EndingSignal{"SIGTERM", SIGTERM},
                                           EndingSignal{"SIGHUP", SIGHUP},
                                           EndingSignal{"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// Started under nohup (or as a shell's background job, for SIGINT) the program keeps ignoring that
// signal; the others still reach the loop, one call each, and their end gives the old handling
// back.
TEST(TerminationSignals, OneIgnoredAtStartStaysIgnored) {
    // Set before the object is made, because it looks at the handling it finds at its start.
    std::signal(SIGHUP, SIG_IGN);
    std::vector<int> received;
    {
        // Lives in a block of its own, so that its end has already restored the handling when that
        // is checked below.
        const quillmark::app::TerminationSignals caught(
            [&](int number) { received.push_back(number); });
        std::raise(SIGHUP);
        std::raise(SIGTERM);
        std::raise(SIGINT);
        // The signals arrive through the event loop, so the test must keep it turning. Each pass
        // waits 100 ms at most, which lets the time limit be checked.
        QElapsedTimer waited;
        waited.start();
        // The pipe keeps their order: a SIGHUP let through would come first.
        while (received.size() < 2 && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        ASSERT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}))
            << "waited 10 s for SIGTERM and SIGINT to reach the loop";
    }
    struct sigaction after {};
    // With no new action given, sigaction just reports the current one.
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
    sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    // Being ignored would outlast this test, and a later one that raises SIGHUP would wait for a
    // window that never closes.
    std::signal(SIGHUP, SIG_DFL);
}

// The settings folder on a full disk (or read-only) by the time the program ends.
class FullSettingsFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp also skips the test body, which would otherwise test nothing.
        if (folder.unavailable())
            GTEST_SKIP() << *folder.unavailable();
        config = QString::fromStdString(folder.path());
        qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
        // Written while the folder still has room; the tests fill it later. This is the content
        // that must survive the failed save.
        QFile file(config + QStringLiteral("/quillmark.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
        file.close();
    }

    // The same text is expected in the box and on standard error; the reason depends on how the
    // folder was made unwritable.
    QString expectedText() const {
        return QStringLiteral("Cannot write the settings file \"%1/quillmark.txt\": %2. This run's "
                              "values are not kept; the file holds what it held before.")
            .arg(config, QString::fromStdString(folder.reason()));
    }

    testsupport::FullFolder folder;
    QString config;
    const QByteArray before = "[frmMain]\r\nedtServer_Text=old\r\n\r\n";
};

TEST_F(FullSettingsFolder, IsToldInABoxBeforeTheProgramEndsWithOne) {
    SCOPED_TRACE(folder.way());
    const quillmark::testing::MessageBoxWatcher boxes({}, 20);
    // The folder is filled once the window is up, so the start meets no trouble and the save at
    // the end is what fails. The typed text gives that save something new to write.
    const WhenShown typeAndClose([&](TfrmMain& window) {
        QTest::keyClicks(window.edtServer, QStringLiteral("new"));
        folder.fill();
        QMetaObject::invokeMethod(window.btnClose, &QPushButton::click, Qt::QueuedConnection);
    });

    EXPECT_EQ(quillmark::app::runMainWindow(application()), 1);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    const quillmark::testing::ShownBox& box = boxes.box();
    EXPECT_EQ(box.title, QStringLiteral("startup_tests"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(box.okOnly);
    EXPECT_EQ(box.format, Qt::PlainText);
    EXPECT_EQ(box.text, expectedText());
    // Compares the whole content, so a file cut short or half replaced fails as well.
    EXPECT_EQ(settingsIn(config), before) << "the old file stays whole";
}

TEST_F(FullSettingsFolder, AfterASignalGoesToStandardErrorAndTheProgramEndsWithOne) {
    SCOPED_TRACE(folder.way());
    const quillmark::testing::MessageBoxWatcher boxes({}, 20);
    const WhenShown typeAndSignal([&](TfrmMain& window) {
        QTest::keyClicks(window.edtServer, QStringLiteral("new"));
        folder.fill();
        // The same failure as in the test before, but ended by a signal instead of the Close
        // button, which moves the message from a box to standard error.
        std::raise(SIGTERM);
    });

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(quillmark::app::runMainWindow(application()), 1);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("Quillmark: " + expectedText().toStdString() + "\n"), std::string::npos)
        << told;
    // A box would wait for an answer and hold up the end of the session.
    EXPECT_TRUE(boxes.boxes().empty()) << "no one is there to answer a box";
    EXPECT_EQ(settingsIn(config), before) << "the old file stays whole";
}

// A signal while a run goes on against the stand-in: the run ends after its row in progress, the
// window closes and the settings are written.
class SignalDuringARun : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        sql.exec("CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, "
                 "dst varbinary(max) NULL)");
        // Forty rows leave plenty to do after the fifth, so a run that ignored the signal would
        // show in the count.
        for (int id = 1; id <= rows; ++id)
            sql.exec("INSERT INTO t (id, src) VALUES (" + std::to_string(id) + ", N'ab')");
    }

    // Rows whose target holds the narrowed "ab"; every other target must still be NULL.
    int rowsWritten() {
        // A NULL target comes back as no value. The text "ab" is four bytes in the nvarchar column
        // and two when narrowed, so a target with other bytes counts as a row written in part.
        int written = 0;
        for (const auto& value : sql.column("SELECT dst FROM t")) {
            if (value == std::optional<testsupport::Bytes>(testsupport::Bytes{'a', 'b'}))
                ++written;
            else
                EXPECT_FALSE(value.has_value()) << "a row written in part";
        }
        return written;
    }

    QTemporaryDir config;
    // Declared before `sql`, which needs its port: members are built in this order and destroyed
    // in reverse.
    testsupport::StandIn server;
    testsupport::Sql sql{server.port()};
    static constexpr int rows = 40;
};

TEST_F(SignalDuringARun, EndsTheRunAfterItsRowThenThePrograms) {
    // Below zero means that the signal has not been sent yet.
    int rowsAtSignal = -1;
    QString lastStatus;
    // Declared outside the action so that it lasts for the whole run.
    QTimer watch;
    const WhenShown fillAndStart([&](TfrmMain& window) {
        testsupport::fillIn(window, QString::fromStdString(server.serverName()), "t", "id", "src",
                            "dst");
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Copied at each tick, because the window is gone by the time the test compares the
            // text.
            lastStatus = window.lblStatus->text();
            // The text shows that five rows are done. Since `rowsAtSignal` is set first, later
            // ticks with the same text send no second signal.
            if (rowsAtSignal < 0 && lastStatus == QStringLiteral("Processed 5 items...")) {
                rowsAtSignal = 5;
                std::raise(SIGTERM);
            }
        });
        // With an interval of 0 it fires whenever the run processes its messages, so the fifth row
        // is not passed unseen.
        watch.start(0);
        quillmark::testing::press(window, Qt::Key_S, Qt::AltModifier); // returns after the run
    });

    const quillmark::testing::MessageBoxWatcher boxes({}, 20);
    EXPECT_EQ(quillmark::app::runMainWindow(application()), 0);
    // Without the signal the whole table would be written, and the bounds below would tell nothing
    // about the stop.
    ASSERT_EQ(rowsAtSignal, 5) << "the run did not get to its fifth row";
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.box().text.toStdString();
    // The signal reaches the window at its next pass of message processing: after this row or
    // the next.
    const int written = rowsWritten();
    EXPECT_GE(written, 5);
    EXPECT_LE(written, 6);
    // The last status must agree with the table, so no row is written without being shown or shown
    // without being written.
    EXPECT_EQ(lastStatus, QStringLiteral("Processed %1 items...").arg(written));
    EXPECT_TRUE(settingsIn(config.path()).contains("\r\nedtTable_Text=t\r\n"))
        << settingsIn(config.path()).toStdString();
}

// The run's error box waits for an answer no one gives at the end of a session: it is closed, its
// text kept on standard error, and the program ends as for any signal.
TEST_F(SignalDuringARun, ClosesTheErrorBoxThatWaitsAndKeepsItsText) {
    bool signalled = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The timer keeps firing inside the box's own event loop, which is how the signal can come
        // while the box waits. It is sent once.
        if (!signalled && qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            signalled = true;
            std::raise(SIGTERM);
        }
    });
    watch.start(20);
    const WhenShown fillAndStart([&](TfrmMain& window) {
        testsupport::fillIn(window, QString::fromStdString(server.serverName()), "missing", "id",
                            "src", "dst");
        // Queued, so the action has returned before the run starts and its box opens.
        QMetaObject::invokeMethod(window.btnStart, &QPushButton::click, Qt::QueuedConnection);
    });

    ::testing::internal::CaptureStderr();
    // Neither the failed run nor the box that was closed unanswered changes the exit code.
    EXPECT_EQ(quillmark::app::runMainWindow(application()), 0);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("Quillmark: Error connecting to server: Invalid object name 'missing'.\n"),
              std::string::npos)
        << told;
    EXPECT_TRUE(signalled) << "no error box came up";
    // The settings are saved although the run failed, with the table name as it was entered.
    EXPECT_TRUE(settingsIn(config.path()).contains("\r\nedtTable_Text=missing\r\n"))
        << settingsIn(config.path()).toStdString();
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
                                     // The content is valid, so the missing permission is the one
                                     // reason left for the start to stop.
                                     file.write("[frmMain]\r\nedtServer_Text=db1\r\n");
                                     file.close();
                                     // Leaves no one the right to read; set after the text has
                                     // been written and the file closed.
                                     file.setPermissions(QFileDevice::WriteOwner);
                                 },
                                 "Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
