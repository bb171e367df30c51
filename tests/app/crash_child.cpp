// Fails as its argument says, with the crash reporter installed, as the program would.
#include <QTimer>
#include <cstring>
#include <csignal>
#include <stdexcept>

#include "crashreport/CrashReporter.h"

namespace {

volatile int* volatile nowhere = nullptr;

__attribute__((noinline)) void writeThroughNull() {
    *nowhere = 42; // the failing line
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
    else if (std::strcmp(how, "abort") == 0)
        std::abort();
    else if (std::strcmp(how, "terminate") == 0)
        [] () noexcept { throwUncaught(); }();
    return 3;
}
