// A fatal failure in a child process: the process dies of its signal, the report is saved and a
// fresh process of ours shows the box; no core file is left.
#include "DialogScript.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

extern char** environ;

using namespace quillmark::testing;

namespace {

struct Case {
    const char* how;
    int signal;
    std::vector<const char*> expected; // in the report
    const char* absent = nullptr;      // never in it
};

// Children of ours whose parent has died come back to us, so the box process can be found and
// ended.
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

// Starts crash_child with `how`, its data folder `data` and working folder `folder`, and `channel`
// as its descriptor 3 if there is one. The sanitizers are told to leave the signal and the core
// file to the kernel.
pid_t spawnChild(const char* how, const QString& data, const QString& folder, int channel = -1) {
    const QByteArray dataEnv = "XDG_DATA_HOME=" + data.toLocal8Bit();
    QByteArray asanEnv = "ASAN_OPTIONS=disable_coredump=0:handle_segv=0:handle_abort=0";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
            asanEnv += ':' + QByteArray(*e + 13);
        else if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0)
            env.push_back(*e);
    }
    env.push_back(const_cast<char*>(dataEnv.constData()));
    env.push_back(asanEnv.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray cwd = folder.toLocal8Bit();
    posix_spawn_file_actions_addchdir_np(&actions, cwd.constData());
    if (channel >= 0)
        posix_spawn_file_actions_adddup2(&actions, channel, 3);
    char* argv[] = {const_cast<char*>(CRASH_CHILD), const_cast<char*>(how), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, CRASH_CHILD, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    return child;
}

int waitFor(pid_t child) {
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
}

int runChild(const char* how, const QString& data, const QString& folder) {
    return waitFor(spawnChild(how, data, folder));
}

// Waits for the report and the one box process, ends the box and returns the report.
QByteArray reportAndEndBox(const QString& data) {
    const QString reportFile = data + QStringLiteral("/Quillmark/bugreport.txt");
    QElapsedTimer waited;
    waited.start();
    std::vector<pid_t> boxes;
    while (waited.elapsed() < 60000 && (!QFile::exists(reportFile) || boxes.empty())) {
        QThread::msleep(50);
        boxes = orphansOfOurs();
    }
    EXPECT_EQ(boxes.size(), 1u) << "one box process";
    for (pid_t box : boxes) {
        EXPECT_TRUE(
            readAll(QStringLiteral("/proc/%1/cmdline").arg(box)).contains("--quillmark-crash-box"));
        kill(box, SIGTERM);
        waitpid(box, nullptr, 0);
    }
    return readAll(reportFile);
}

class FatalSignalTest : public ::testing::TestWithParam<Case> {};

TEST_P(FatalSignalTest, ChildSavesReportAndStartsBoxProcess) {
    const Case& c = GetParam();
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QTemporaryDir data;
    const int status = runChild(c.how, data.path(), data.path());
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);

    const QByteArray report = reportAndEndBox(data.path());
    EXPECT_EQ(countOf(report, "----- bug report -----"), 1);
    for (const char* text : c.expected)
        EXPECT_TRUE(report.contains(text)) << text << "\n" << report.left(4000).toStdString();
    if (c.absent) {
        EXPECT_FALSE(report.contains(c.absent));
        EXPECT_FALSE(report.contains(QByteArray(c.absent).toHex(' ')));
    }
    EXPECT_TRUE(QDir(data.path() + QStringLiteral("/Quillmark"))
                    .entryList({QStringLiteral("*.raw")})
                    .isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, FatalSignalTest,
    ::testing::Values(
        Case{"segv",
             SIGSEGV,
             {"cause             : SIGSEGV", "rip", "\n>", "writeThroughNull", "crash_child.cpp:24",
              "modules:"}},
        Case{"password",
             SIGSEGV,
             {"failWithPasswordOnTheStack", "2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a"},
             "hunter"},
        Case{"abort", SIGABRT, {"SIGABRT", "call stack:", "abort"}},
        Case{"terminate",
             SIGABRT,
             {"std::terminate", "std::runtime_error", "nobody catches this", "throwUncaught"}}),
    [](const auto& info) { return std::string(info.param.how); });

// The thread has the mask of the fatal-signal handler: the fatal signals blocked, SIGTERM not.
// Starting, ending or raising in a thread blocks every signal for a moment, SIGTERM too.
bool hasHandlerMask(const QByteArray& status) {
    const qsizetype at = status.indexOf("SigBlk:");
    if (at < 0)
        return false;
    const qulonglong blocked = status.mid(at + 7, 18).trimmed().toULongLong(nullptr, 16);
    const auto isBlocked = [&](int signal) { return (blocked >> (signal - 1)) & 1; };
    return isBlocked(SIGSEGV) && isBlocked(SIGABRT) && !isBlocked(SIGTERM);
}

// The thread stays in the handler until the test reads the record, so looking now and then
// cannot miss it; a thread that has gone will not come.
bool waitUntilInHandler(pid_t process, pid_t thread) {
    const QString file = QStringLiteral("/proc/%1/task/%2/status").arg(process).arg(thread);
    QElapsedTimer waited;
    waited.start();
    for (QByteArray status = readAll(file); !status.isEmpty(); status = readAll(file)) {
        if (hasHandlerMask(status))
            return true;
        if (waited.elapsed() > 30000)
            return false;
        QThread::msleep(5);
    }
    ADD_FAILURE() << "thread " << thread << " has gone";
    return false;
}

// The next thread id the child sends over `channel`, or 0 if none comes within a generous time.
pid_t threadAboutToFail(int channel) {
    QByteArray line;
    pollfd ready{channel, POLLIN, 0};
    while (!line.endsWith('\n') && poll(&ready, 1, 30000) > 0) {
        char c;
        if (::read(channel, &c, 1) != 1)
            break;
        line.append(c);
    }
    return line.endsWith('\n') ? line.trimmed().toInt() : 0;
}

// Hands `record` to the box process once it opens the pipe at `path` for reading. It blocks in
// that open until a writer comes, so looking now and then cannot miss it.
void feedTheBox(const QByteArray& path, const QByteArray& record) {
    QElapsedTimer waited;
    waited.start();
    int fd;
    while ((fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           errno == ENXIO && waited.elapsed() < 60000)
        QThread::msleep(5);
    ASSERT_GE(fd, 0) << "the box process did not open the record: " << std::strerror(errno);
    ::fcntl(fd, F_SETFL, 0);
    // A box that died early must fail the test, not end it by SIGPIPE.
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    qsizetype done = 0;
    for (ssize_t n = 0; done < record.size() &&
                        (n = ::write(fd, record.constData() + done, record.size() - done)) > 0;)
        done += n;
    const int writeError = errno;
    ::close(fd);
    const timespec none{};
    while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    EXPECT_EQ(done, record.size())
        << "the box process stopped reading the record: " << std::strerror(writeError);
}

// Ends the child should the test give up before it has died.
struct ChildGuard {
    pid_t child;
    bool reaped = false;
    ~ChildGuard() {
        if (!reaped && child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
};

struct SecondFailure {
    const char* name;
    const char* how;
    bool bySignals; // SIGSEGV and SIGABRT sent to the main thread, else a second thread fails
};

class SecondFailureTest : public ::testing::TestWithParam<SecondFailure> {};

// The record lies in a pipe, so the main thread's handler is held at its start until the second
// failure has come; only then is the pipe read. The "kill -SEGV; kill -SEGV; kill -ABRT".
// The child says over a socket pair which thread is about to fail, so that the test watches that
// thread alone and sends nothing before the handler has it.
TEST_P(SecondFailureTest, WhileTheHandlerWritesGivesOneFullReportOfTheFirst) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QTemporaryDir data;
    ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("Quillmark"))));
    int channel[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
    ChildGuard guard{spawnChild(GetParam().how, data.path(), data.path(), channel[1])};
    ::close(channel[1]);
    const pid_t child = guard.child;
    const QByteArray record =
        data.filePath(QStringLiteral("Quillmark/crash-%1.raw").arg(child)).toLocal8Bit();
    ASSERT_EQ(mkfifo(record.constData(), 0600), 0);
    ASSERT_EQ(::write(channel[0], "p", 1), 1);

    ASSERT_EQ(threadAboutToFail(channel[0]), child) << "the main thread did not say it fails";
    ASSERT_TRUE(waitUntilInHandler(child, child)) << "the main thread did not enter the handler";
    if (GetParam().bySignals) {
        syscall(SYS_tgkill, child, child, SIGSEGV);
        syscall(SYS_tgkill, child, child, SIGABRT);
    } else {
        ASSERT_EQ(::write(channel[0], "2", 1), 1);
        const pid_t second = threadAboutToFail(channel[0]);
        ASSERT_GT(second, 0) << "the second thread did not say it fails";
        ASSERT_NE(second, child);
        ASSERT_TRUE(waitUntilInHandler(child, second))
            << "the second thread did not enter the handler";
    }
    ::close(channel[0]);

    QByteArray written;
    const int pipe = ::open(record.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    for (pollfd ready{pipe, POLLIN, 0}; poll(&ready, 1, 10000) > 0;) {
        char chunk[4096];
        const ssize_t got = ::read(pipe, chunk, sizeof chunk);
        if (got == 0)
            break;
        if (got > 0)
            written.append(chunk, got);
    }
    ::close(pipe);

    const int status = waitFor(child);
    guard.reaped = true;
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_TRUE(written.startsWith("cause SIGSEGV")) << written.left(200).toStdString();
    EXPECT_TRUE(written.contains("\nmaps\n"));
    // The box process reads the record where the handler wrote it, still the pipe.
    feedTheBox(record, written);
    const QByteArray report = reportAndEndBox(data.path());
    EXPECT_EQ(countOf(report, "----- bug report -----"), 1);
    const QByteArray mainThread = "failing thread    : " + QByteArray::number(child) + '\n';
    for (const QByteArray& text :
         {QByteArray("cause             : SIGSEGV"), QByteArray("writeThroughNull"),
          QByteArray("modules:"), mainThread})
        EXPECT_TRUE(report.contains(text)) << text.toStdString();
    EXPECT_FALSE(report.contains("SIGABRT"));
}

INSTANTIATE_TEST_SUITE_P(
    Crash, SecondFailureTest,
    ::testing::Values(SecondFailure{"SignalsToTheSameThread", "segv-on-pipe", true},
                      SecondFailure{"FaultInAnotherThread", "segv-on-pipe-in-two-threads", false},
                      SecondFailure{"AbortInAnotherThread", "segv-on-pipe-then-abort", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The core file of a crash would hold the password typed into the window.
TEST(CoreFileTest, CrashLeavesNoCoreFileEvenWithTheCoreLimitRaised) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &old), 0);
    if (old.rlim_max == 0)
        GTEST_SKIP() << "the hard core limit is 0 here";
    rlimit raised = old;
    raised.rlim_cur = old.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &raised), 0);

    QTemporaryDir data, bareFolder, folder;
    const int bare = runChild("bare-segv", data.path(), bareFolder.path());
    const int ours = runChild("segv", data.path(), folder.path());
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &old), 0);
    (void)reportAndEndBox(data.path());

    ASSERT_TRUE(WIFSIGNALED(bare) && WIFSIGNALED(ours)) << bare << " " << ours;
    if (!WCOREDUMP(bare))
        GTEST_SKIP()
            << "this system makes no core file even of a program without the crash reporter";
    EXPECT_EQ(WTERMSIG(ours), SIGSEGV);
    EXPECT_FALSE(WCOREDUMP(ours));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

} // namespace
