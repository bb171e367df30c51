// Fails as its argument says, with the crash reporter installed, as the program would.
#include "crashreport/CrashReporter.h"

#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

volatile int* volatile nowhere = nullptr;

// These fail on purpose; under the sanitizers they must still reach the signal handler.
__attribute__((noinline, no_sanitize("undefined"))) void writeThroughNull() {
    *nowhere = 42; // the failing line, whose number FatalSignalTest looks for
}

// The password lies in this frame's bytes when it fails, so the stack dump would show it.
__attribute__((noinline, no_sanitize("undefined"))) void
failWithPasswordOnTheStack(const QString& password) {
    volatile char copy[32] = {};
    const QByteArray bytes = password.toUtf8();
    for (int i = 0; i < bytes.size() && i < 31; ++i)
        copy[i] = bytes[i];
    *nowhere = copy[0];
}

__attribute__((noinline)) void throwUncaught() {
    throw std::runtime_error("nobody catches this");
}

// The test's end of a socket pair, on this descriptor in the two-failure cases. The test sends a
// byte when the record's place holds a pipe and another when the second thread may fail; each
// thread that is about to fail sends its thread id, a line of its own.
constexpr int testChannel = 3;

void tellTheTestThisThreadFails() {
    const std::string line = std::to_string(gettid()) + '\n';
    if (::write(testChannel, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::_Exit(4);
}

void waitForTheTest() {
    char go;
    if (::read(testChannel, &go, 1) != 1)
        std::_Exit(5); // the test has gone
}

// Set once the main thread has told the test it fails; only then may the second thread read.
std::atomic<bool> mainThreadFailing{false};

// The test puts a pipe where the record goes, so that the handler waits there until it reads.
void segvOnceTheRecordIsAPipe() {
    ::fcntl(testChannel, F_SETFD, FD_CLOEXEC); // the box process has no part in it
    waitForTheTest();
    tellTheTestThisThreadFails();
    mainThreadFailing = true;
    mainThreadFailing.notify_all();
    writeThroughNull();
}

// True while `thread` of this process is inside open(). Only a thread of the same process may
// look: the handler makes the process undumpable.
bool inOpen(pid_t thread) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    return status >> number && number == SYS_openat;
}

// The same, and a second thread fails too while the main thread's handler holds the record. The
// handler has taken the record once it waits in the record's open; a failure before that, while
// the main thread merely has the handler's mask, would take the record itself.
template <class Fail> void secondThreadFailsTooOnceTheRecordIsAPipe(Fail fail) {
    std::thread([fail] {
        mainThreadFailing.wait(false);
        for (int i = 0; !inOpen(getpid()); ++i) {
            if (i == 60000)
                std::_Exit(6);
            usleep(1000);
        }
        waitForTheTest();
        tellTheTestThisThreadFails();
        fail();
    }).detach();
    segvOnceTheRecordIsAPipe();
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "bare-segv") == 0)
        writeThroughNull(); // as any program without the crash reporter
    if (int exitCode = 0; quillmark::crashreport::runBoxProcessIfAsked(argc, argv, exitCode))
        return exitCode;
    quillmark::crashreport::Application application(argc, argv);
    quillmark::crashreport::install();
    const char* how = argc > 1 ? argv[1] : "";
    if (std::strcmp(how, "segv") == 0)
        writeThroughNull();
    else if (std::strcmp(how, "password") == 0) {
        QLineEdit box;
        box.setEchoMode(QLineEdit::Password);
        box.show();
        (void)QTest::qWaitForWindowExposed(&box);
        QTest::keyClicks(&box, QStringLiteral("Zq8-hunter-Secret"));
        failWithPasswordOnTheStack(box.text());
    } else if (std::strcmp(how, "segv-on-pipe") == 0)
        segvOnceTheRecordIsAPipe();
    else if (std::strcmp(how, "segv-on-pipe-in-two-threads") == 0)
        secondThreadFailsTooOnceTheRecordIsAPipe(writeThroughNull);
    else if (std::strcmp(how, "segv-on-pipe-then-abort") == 0)
        secondThreadFailsTooOnceTheRecordIsAPipe(std::abort);
    else if (std::strcmp(how, "abort") == 0)
        std::abort();
    else if (std::strcmp(how, "terminate") == 0)
        []() noexcept { throwUncaught(); }();
    return 3;
}
