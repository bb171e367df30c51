// A fatal failure in a child process: the process dies of its signal, the report is saved and a
// fresh process of ours shows the box.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include "DialogScript.h"

extern char** environ;

namespace {

struct Case {
    const char* how;
    int signal;
    std::vector<const char*> expected; // in the report
    const char* absent = nullptr;      // never in it
};

// Children of ours whose parent has died come back to us, so the box process can be found and ended.
std::vector<pid_t> orphansOfOurs() {
    std::vector<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(entry));
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == getpid())
            found.push_back(entry.toInt());
    }
    return found;
}

class FatalSignalTest : public ::testing::TestWithParam<Case> {};

TEST_P(FatalSignalTest, ChildSavesReportAndStartsBoxProcess) {
    const Case& c = GetParam();
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QTemporaryDir data;
    const QByteArray dataEnv = "XDG_DATA_HOME=" + data.path().toLocal8Bit();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0)
            env.push_back(*e);
    env.push_back(const_cast<char*>(dataEnv.constData()));
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(CRASH_CHILD), const_cast<char*>(c.how), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, CRASH_CHILD, nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);

    const QString reportFile = data.path() + QStringLiteral("/Quillmark/bugreport.txt");
    QElapsedTimer waited;
    waited.start();
    std::vector<pid_t> boxes;
    while (waited.elapsed() < 60000 && (!QFile::exists(reportFile) || boxes.empty())) {
        QThread::msleep(50);
        boxes = orphansOfOurs();
    }
    ASSERT_EQ(boxes.size(), 1u) << "one box process";
    EXPECT_TRUE(readAll(QStringLiteral("/proc/%1/cmdline").arg(boxes[0])).contains("--quillmark-crash-box"));
    kill(boxes[0], SIGTERM);
    waitpid(boxes[0], &status, 0);

    const QByteArray report = readAll(reportFile);
    EXPECT_EQ(countOf(report, "----- bug report -----"), 1);
    for (const char* text : c.expected)
        EXPECT_TRUE(report.contains(text)) << text << "\n" << report.left(4000).toStdString();
    if (c.absent) {
        EXPECT_FALSE(report.contains(c.absent));
        EXPECT_FALSE(report.contains(QByteArray(c.absent).toHex(' ')));
    }
    EXPECT_TRUE(QDir(data.path() + QStringLiteral("/Quillmark")).entryList({QStringLiteral("*.raw")}).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, FatalSignalTest,
    ::testing::Values(Case{"segv", SIGSEGV, {"cause             : SIGSEGV", "rip", "\n>", "writeThroughNull", "crash_child.cpp:16", "modules:"}},
                      Case{"password", SIGSEGV, {"failWithPasswordOnTheStack", "2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a"}, "hunter"},
                      Case{"abort", SIGABRT, {"SIGABRT", "call stack:", "abort"}},
                      Case{"terminate", SIGABRT, {"std::terminate", "std::runtime_error", "nobody catches this", "throwUncaught"}}),
    [](const auto& info) { return std::string(info.param.how); });

} // namespace
