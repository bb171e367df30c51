// The crash box of the real program on a real desktop when the mail hand-off fails: the "Sorry"
// box is shown and answered, and the crash box still ends the program. Offscreen, a box that never
// maps again looks the same as one that does.
#include "Accessibility.h"
#include "Desktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <signal.h>
#include <stdexcept>

namespace {

using namespace quillmark::desktop;

constexpr const char* Sending = "Sending bug report...";
constexpr const char* Sorry = "Sorry, sending the bug report didn't work.";

struct HandOff {
    const char* name;
    const char* mailProgram; // the script found on PATH as xdg-email; none when null
};
void PrintTo(const HandOff& handOff, std::ostream* out) {
    *out << handOff.name;
}

class CrashBox : public testing::TestWithParam<HandOff> {
  protected:
    static void SetUpTestSuite() {
        if (const auto missing = missingForScreenReader())
            skipped_ = *missing;
        if (!skipped_.empty())
            return;
        desktop_ = std::make_unique<VirtualDesktop>();
        reader_ = std::make_unique<Accessibility>(desktop_->environment());
    }
    static void TearDownTestSuite() {
        reader_.reset();
        desktop_.reset();
    }
    void SetUp() override {
        if (!skipped_.empty())
            GTEST_SKIP() << skipped_;
    }

    QString xdotool(const QStringList& arguments) {
        return command("xdotool", arguments, desktop_->environment()).trimmed();
    }
    // The visible window of that exact name, waited for (15 s at most). A search fails now and
    // then while other windows come and go; it is made again.
    QString visibleWindow(const QString& name) {
        QElapsedTimer waited;
        waited.start();
        do {
            try {
                const QString found =
                    xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"});
                if (!found.isEmpty())
                    return found.section('\n', 0, 0);
            } catch (const std::exception&) {
                // gone while searched, or nothing found
            }
            QThread::msleep(100);
        } while (waited.elapsed() < 15000);
        throw std::runtime_error("no visible window \"" + name.toStdString() + "\" within 15 s");
    }
    void keys(const QString& window, const QStringList& keys) {
        xdotool(QStringList{"windowactivate", "--sync", window, "key", "--delay", "50"} + keys);
    }
    void type(const QString& text) { xdotool({"type", "--delay", "20", text}); }

    static inline std::unique_ptr<VirtualDesktop> desktop_;
    static inline std::unique_ptr<Accessibility> reader_;
    static inline std::string skipped_;
};

bool processGone(pid_t pid) {
    const QByteArray stat = [&] {
        QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}

struct EndsAtScopeExit {
    pid_t pid;
    ~EndsAtScopeExit() {
        if (!processGone(pid))
            ::kill(pid, SIGKILL);
    }
};

TEST_P(CrashBox, AFailedHandOffIsToldAndTheCrashBoxStillClosesTheProgram) {
    QTemporaryDir config, data, bin;
    if (const char* script = GetParam().mailProgram) {
        QFile file(bin.filePath("xdg-email"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("#!/bin/sh\n") + script + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // PATH holds the one folder: without a script there, no xdg-email is found at all.
    auto program = std::make_unique<Program>(
        desktop_->environment(), config.path(),
        QStringList{"PATH=" + bin.path(), "XDG_DATA_HOME=" + data.path()});
    const pid_t crashed = xdotool({"getwindowpid", program->windowId()}).toInt();
    ASSERT_GT(crashed, 0);
    ASSERT_EQ(::kill(crashed, SIGSEGV), 0);

    const QString crashBox = visibleWindow("quillmark");
    const pid_t boxProcess = xdotool({"getwindowpid", crashBox}).toInt();
    ASSERT_GT(boxProcess, 0);
    // Not our child: a box left hanging by a failure is ended here, not by the desktop's end.
    const EndsAtScopeExit endBox{boxProcess};
    keys(crashBox, {"Return"}); // "send bug report" has the focus
    const QString assistant = visibleWindow("Send Assistant");
    keys(assistant, {"Tab"});
    type("ada@example.org");
    keys(assistant, {"Return"});
    type("pressed Start");
    keys(assistant, {"Tab", "Return"});
    keys(assistant, {"Return"}); // with the screenshot

    // The progress box turns into the "Sorry" box (a slow mail program takes the box's 15 s).
    // Its labels change one by one, and the screen reader may see the tree between two of them:
    // waited for until the box says both.
    const QString reportFile = QDir(data.path()).filePath("Quillmark/bugreport.txt");
    AccessibleNode box;
    QElapsedTimer waited;
    waited.start();
    const AccessibleNode* sorry = nullptr;
    bool toldWhere = false;
    while (!(sorry != nullptr && toldWhere) && waited.elapsed() < 40000) {
        box = reader_->window(Sending);
        sorry = Find(box, "label", Sorry);
        toldWhere = false;
        for (const AccessibleNode* node : flatten(box))
            toldWhere |= node->role == "label" &&
                         node->name.find(reportFile.toStdString()) != std::string::npos;
        if (sorry == nullptr || !toldWhere)
            QThread::msleep(200);
    }
    ASSERT_NE(sorry, nullptr) << "waited 40 s for the Sorry text in the progress box";
    EXPECT_FALSE(visibleWindow(Sending).isEmpty()) << "the box is on the screen";
    EXPECT_TRUE(QFile::exists(reportFile));
    EXPECT_TRUE(toldWhere) << "waited 40 s for the box to say where the report is";
    if (testing::Test::HasFailure())
        command("import", {"-window", "root", QDir::temp().filePath("crashbox-failed.png")},
                desktop_->environment());

    const AccessibleNode* ok = Find(box, "push button", "OK");
    ASSERT_NE(ok, nullptr);
    Accessibility::act(*ok);
    reader_->waitUntilGone(Sending);

    // Back in the crash box, which still works.
    const AccessibleNode crash = reader_->window("quillmark");
    const AccessibleNode* close = Find(crash, "push button", "close application");
    ASSERT_NE(close, nullptr);
    Accessibility::act(*close);
    waited.restart();
    while (!processGone(boxProcess) && waited.elapsed() < 10000)
        QThread::msleep(50);
    EXPECT_TRUE(processGone(boxProcess)) << "the crash box's process did not end within 10 s";
    EXPECT_TRUE(QFile::exists(reportFile)) << "a report not sent stays";
}

INSTANTIATE_TEST_SUITE_P(MailProgram, CrashBox,
                         testing::Values(HandOff{"none", nullptr},
                                         HandOff{"noMailClient", "exit 3"},
                                         HandOff{"fails", "exit 1"},
                                         HandOff{"neverReturns", "exec /bin/sleep 600"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
