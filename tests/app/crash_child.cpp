// Fails as its argument says, with the crash reporter installed, as the program would.
#include "crashreport/CrashReporter.h"

#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

volatile int* volatile nowhere = nullptr;

// These fail on purpose; under the sanitizers they must still reach the signal handler.
__attribute__((noinline, no_sanitize("undefined"))) void writeThroughNull() {
    *nowhere = 42; // the failing line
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

// The same, and a second thread fails too once the test has seen the main thread in its handler.
template <class Fail> void secondThreadFailsTooOnceTheRecordIsAPipe(Fail fail) {
    std::thread([fail] {
        mainThreadFailing.wait(false);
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
