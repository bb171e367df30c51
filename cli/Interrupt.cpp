#include "Interrupt.h"

#include <atomic>
#include <csignal>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quillmark::cli {

namespace {

// A signal handler can reach nothing but a lock-free atomic.
std::atomic<int> interrupts{0};
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kCtrlC = 2; // SIGINT's number, also where Windows has no such signal

void count(int signal) noexcept {
    int none = 0;
    firstSignal.compare_exchange_strong(none, signal);
    interrupts.fetch_add(1);
}

#ifdef _WIN32
BOOL WINAPI onConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    count(kCtrlC);
    return TRUE;
}
#else
// What a scheduler or a closing terminal sends ends the run as Ctrl+C does.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[std::size(kSignals)]{};

void onInterrupt(int signal) {
    count(signal);
}
#endif

} // namespace

InterruptCounter::InterruptCounter() {
    interrupts = 0;
    firstSignal = 0;
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Calls waiting on the server go on; the run looks at the count between rows, and the thread
    // that watches it cancels what waits.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &previous[i]);
#endif
}

InterruptCounter::~InterruptCounter() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
#else
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &previous[i], nullptr);
#endif
}

int InterruptCounter::count() const noexcept {
    return interrupts.load();
}

int InterruptCounter::exitStatus() const noexcept {
    const int signal = firstSignal.load();
    return 128 + (signal == 0 ? kCtrlC : signal);
}

} // namespace quillmark::cli
