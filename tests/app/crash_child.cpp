// Fails as its argument says, with the crash reporter installed, as the program would.
#include <QLineEdit>
#include <QTest>
#include <cstring>
#include <csignal>
#include <stdexcept>

#include "crashreport/CrashReporter.h"

namespace {

volatile int* volatile nowhere = nullptr;

// These fail on purpose; under the sanitizers they must still reach the signal handler.
__attribute__((noinline, no_sanitize("undefined"))) void writeThroughNull() {
    *nowhere = 42; // the failing line
}

// The password lies in this frame's bytes when it fails, so the stack dump would show it.
__attribute__((noinline, no_sanitize("undefined"))) void failWithPasswordOnTheStack(const QString& password) {
    volatile char copy[32] = {};
    const QByteArray bytes = password.toUtf8();
    for (int i = 0; i < bytes.size() && i < 31; ++i)
        copy[i] = bytes[i];
    *nowhere = copy[0];
}

__attribute__((noinline)) void throwUncaught() {
    throw std::runtime_error("nobody catches this");
}

} // namespace

int main(int argc, char* argv[]) {
    if (int exitCode = 0; crashreport::runBoxProcessIfAsked(argc, argv, exitCode))
        return exitCode;
    crashreport::Application application(argc, argv);
    crashreport::install();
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
    } else if (std::strcmp(how, "abort") == 0)
        std::abort();
    else if (std::strcmp(how, "terminate") == 0)
        [] () noexcept { throwUncaught(); }();
    return 3;
}
