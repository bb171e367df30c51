#include "TerminationSignals.h"

#ifndef _WIN32
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#endif

namespace quillmark::app {

#ifdef _WIN32

// A Windows desktop program gets no such signals; the end of a session reaches Qt as a message.
struct TerminationSignals::Impl {};

TerminationSignals::TerminationSignals(std::function<void(int)>) {}

#else

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The write end of the pipe into the message loop. A signal handler reaches nothing but globals:
// this is the one, set while a TerminationSignals lives.
std::atomic<int> signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");

// Only async-signal-safe work: one byte down the pipe. A full pipe already holds a byte that
// wakes the loop, so a failed write loses nothing.
void onSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe.load(), &byte, 1);
    errno = saved;
}

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

struct TerminationSignals::Impl {
    int pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous[std::size(kSignals)] = {};
    bool caught[std::size(kSignals)] = {};

    ~Impl() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            if (caught[i])
                sigaction(kSignals[i], &previous[i], nullptr);
        int mine = pipe[1];
        signalPipe.compare_exchange_strong(mine, -1);
        notifier.reset();
        for (int fd : pipe)
            if (fd >= 0)
                ::close(fd);
    }
};

TerminationSignals::TerminationSignals(std::function<void(int)> onSignalInLoop)
    : impl_(std::make_unique<Impl>()) {
    if (signalPipe.load() != -1)
        throw std::logic_error("the termination signals are caught already");
    // Not inherited by the programs this one starts (the mail program, the crash box).
    if (::pipe2(impl_->pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        fail("The program could not prepare for the end of the session");
    impl_->notifier = std::make_unique<QSocketNotifier>(impl_->pipe[0], QSocketNotifier::Read);
    QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated,
                     [fd = impl_->pipe[0], onSignalInLoop = std::move(onSignalInLoop)] {
                         unsigned char bytes[16];
                         ssize_t got;
                         while ((got = ::read(fd, bytes, sizeof bytes)) > 0)
                             for (ssize_t i = 0; i < got; ++i)
                                 onSignalInLoop(bytes[i]);
                     });
    signalPipe.store(impl_->pipe[1]);

    struct sigaction action {};
    action.sa_handler = onSignal;
    // Restarted, so that a signal in the middle of a call to the server does not fail it.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction current {};
        sigaction(kSignals[i], nullptr, &current);
        if (current.sa_handler == SIG_IGN)
            continue;
        if (sigaction(kSignals[i], &action, &impl_->previous[i]) != 0)
            fail("The program could not prepare for the end of the session");
        impl_->caught[i] = true;
    }
}

#endif

TerminationSignals::~TerminationSignals() = default;

} // namespace quillmark::app
