// Fails as its argument says, with the crash reporter installed, as the program would.
#include "crashreport/CrashReporter.h"

#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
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

// Set just before the main thread's fault. From then on only the handler blocks SIGSEGV there;
// before, starting a thread blocks every signal for a moment, which looks the same from outside.
std::atomic<bool> mainThreadFaulting{false};

// The test puts a pipe where the record goes, so that the handler waits there until it reads.
// A file "faulting" beside the folder tells the test the same as the flag tells the second thread.
void segvOnceTheRecordIsAPipe() {
    const std::string data = std::getenv("XDG_DATA_HOME");
    const std::string record = data + "/Quillmark/crash-" + std::to_string(getpid()) + ".raw";
    struct stat seen {};
    for (int i = 0; i < 1000 && ::stat(record.c_str(), &seen) != 0; ++i)
        usleep(10000);
    std::ofstream(data + "/faulting").close();
    mainThreadFaulting = true;
    writeThroughNull();
}

bool segvBlocked(const std::string& statusFile) {
    std::ifstream status(statusFile);
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGSEGV - 1)) & 1;
    return false;
}

// The same, and a second thread fails too once the main thread is in its handler.
void segvInTwoThreadsOnceTheRecordIsAPipe() {
    const std::string mainStatus = "/proc/self/task/" + std::to_string(getpid()) + "/status";
    std::thread([mainStatus] {
        for (int i = 0; i < 2000 && !(mainThreadFaulting && segvBlocked(mainStatus)); ++i)
            usleep(5000);
        writeThroughNull();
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
        segvInTwoThreadsOnceTheRecordIsAPipe();
    else if (std::strcmp(how, "abort") == 0)
        std::abort();
    else if (std::strcmp(how, "terminate") == 0)
        []() noexcept { throwUncaught(); }();
    return 3;
}
