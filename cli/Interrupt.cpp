#include "Interrupt.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quillmark::cli {

namespace {

// A signal handler can reach nothing but a lock-free atomic.
std::atomic<int> interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);

#ifdef _WIN32
BOOL WINAPI onConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    interrupts.fetch_add(1);
    return TRUE;
}
#else
void onInterrupt(int) {
    interrupts.fetch_add(1);
}
struct sigaction previous {};
#endif

} // namespace

InterruptCounter::InterruptCounter() {
    interrupts = 0;
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Calls waiting on the server go on; the run looks at the count between rows.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previous);
#endif
}

InterruptCounter::~InterruptCounter() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
#else
    sigaction(SIGINT, &previous, nullptr);
#endif
}

int InterruptCounter::count() const noexcept {
    return interrupts.load();
}

} // namespace quillmark::cli
