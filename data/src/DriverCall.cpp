#include "DriverCall.h"

#include "SharedCore.h"
#include "data/ServerWait.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quillmark::data {

namespace {

using Job = std::function<SQLRETURN()>;

// Where the two threads cannot be held on one core (see SharedCore), a thread that blocks is woken
// on another core tens of microseconds later (here, on a virtual machine, about as long as a round
// trip to a server on the same machine), so each side first spins for the other for a while,
// pausing and then yielding the core. The helper's next call comes after the window's own work
// for a row, a few microseconds; the caller's answer comes after a round trip.
constexpr std::chrono::microseconds kHelperLookOut{50};
constexpr std::chrono::microseconds kCallerLookOut{200};
// Spinning for the answer pays only while answers come within it: after this many calls on a
// handle in a row that outlasted it (a server across a network, or one that works for a
// millisecond a statement) the caller blocks at once for that handle, and spins again for one call
// in kProbeEvery, to see whether its answers have got quicker.
constexpr int kMissesBeforeBlocking = 4;
constexpr int kProbeEvery = 64;

// A call that has not returned within this spends the rest of its wait with the ServerWait (the
// window handling its events); a shorter one is waited for without it.
constexpr std::chrono::milliseconds kQuietWait{5};

// A stop asked for while a call waits lets the call end on its own this long before it cancels
// it: most waits are a round trip, and a row that ends by itself is written and counted.
constexpr std::chrono::milliseconds kCancelGrace{250};

constexpr std::chrono::seconds kAnswerToCancel{answerToCancelSeconds};

inline void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

template <class Ready> bool lookOutFor(std::chrono::microseconds limit, Ready ready) {
    const auto start = std::chrono::steady_clock::now();
    while (!ready()) {
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= limit)
            return false;
        // A spin costs nothing but this core; after a while let the rest of the machine in.
        if (waited < limit / 4)
            relax();
        else
            std::this_thread::yield();
    }
    return true;
}

} // namespace

// One thread that runs the driver calls handed to it, one at a time.
class WaitingOnServer::Helper {
  public:
    explicit Helper(ServerWait& wait)
        : shared_(std::make_shared<Shared>(wait)), thread_([s = shared_] { s->serve(); }) {}
    ~Helper() {
        if (!thread_.joinable())
            return; // given up: the thread is on its own
        {
            std::lock_guard lock(shared_->mutex);
            shared_->quit = true;
        }
        shared_->jobGiven.notify_one();
        core_.letHelperGo();
        thread_.join();
    }

    SQLRETURN run(SQLHANDLE handle, SQLSMALLINT handleType, Job call) {
        if (!thread_.joinable())
            throw ServerDidNotAnswer(); // the thread is still inside the driver
        Shared& s = *shared_;
        const bool together = core_.keep();
        s.sameCore = together;
        s.done = false;
        {
            std::lock_guard lock(s.mutex);
            s.slot = std::move(call);
            s.job = &s.slot;
        }
        s.jobGiven.notify_one();
        // On one core a spin would only keep the helper from running.
        if ((together || !spinForAnswer(s, handle)) && !waitQuietly(s))
            waitWithServerWait(s, handle, handleType);
        if (s.failure)
            std::rethrow_exception(s.failure);
        return s.result;
    }

  private:
    enum Waiter { NotWaiting, Blocked, WithServerWait };

    // What the thread shares with the waiting side. The thread holds it too, so that it outlives
    // a wait that gave the thread up.
    struct Shared {
        explicit Shared(ServerWait& w) : wait(&w) {}

        void serve() {
            for (;;) {
                const Job* taken = nullptr;
                auto take = [&] {
                    taken = job.exchange(nullptr);
                    return taken != nullptr || quit;
                };
                if (sameCore || !lookOutFor(kHelperLookOut, take)) {
                    std::unique_lock lock(mutex);
                    jobGiven.wait(lock, take);
                }
                if (taken == nullptr)
                    return; // quit
                failure = nullptr;
                try {
                    result = (*taken)();
                } catch (...) {
                    failure = std::current_exception();
                }
                done = true;
                switch (waiter.load()) {
                case NotWaiting:
                    break;
                case Blocked: {
                    // Taken and let go, so that the caller is inside its wait when woken.
                    { const std::lock_guard lock(doneMutex); }
                    answered.notify_one();
                    break;
                }
                case WithServerWait: {
                    std::lock_guard lock(waitMutex);
                    if (wait == nullptr)
                        return; // given up: nobody waits for this call any more
                    wait->wake();
                    break;
                }
                }
            }
        }

        std::mutex mutex;
        std::condition_variable jobGiven;
        Job slot; // the call being made; the thread's own copy
        std::atomic<const Job*> job{nullptr};
        std::atomic<bool> quit{false};
        std::atomic<bool> sameCore{false}; // held on the caller's core: block at once
        // Written by the helper before it sets done, read by the caller after it sees done.
        SQLRETURN result = SQL_ERROR;
        std::exception_ptr failure;
        std::atomic<bool> done{false};
        // How the caller waits: done and waiter are both sequentially consistent, so of "set
        // done, read waiter" and "set waiter, read done" one always sees the other.
        std::atomic<Waiter> waiter{NotWaiting};
        std::mutex doneMutex;
        std::condition_variable answered;
        // Null once the wait has given the thread up, and then never used again.
        std::mutex waitMutex;
        ServerWait* wait;
    };

    // Whether the call returned while the caller spun for it, if it did. Kept by handle: a
    // statement whose answers come late (an UPDATE across a network) stops the spin for itself,
    // while one whose answers are at hand (the next row of a result already received) keeps it.
    bool spinForAnswer(Shared& s, SQLHANDLE handle) {
        Answers& a = answersOf(handle);
        if (a.missed >= kMissesBeforeBlocking && ++a.sinceProbe % kProbeEvery != 0)
            return false;
        const bool returned = lookOutFor(kCallerLookOut, [&s] { return s.done.load(); });
        a.missed = returned ? 0 : a.missed + 1;
        return returned;
    }

    struct Answers {
        SQLHANDLE handle = nullptr;
        int missed = 0;     // calls in a row whose answer outlasted the spin
        int sinceProbe = 0; // calls waited for without a spin
    };

    // A run uses a handful of handles; the one used longest ago makes room for a new one.
    Answers& answersOf(SQLHANDLE handle) {
        for (std::size_t i = 0; i < answers_.size(); ++i)
            if (answers_[i].handle == handle) {
                std::rotate(answers_.begin(), answers_.begin() + static_cast<std::ptrdiff_t>(i),
                            answers_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return answers_.front();
            }
        std::rotate(answers_.begin(), answers_.end() - 1, answers_.end());
        answers_.front() = Answers{handle};
        return answers_.front();
    }

    // Blocks until the call returns or kQuietWait has passed; whether it returned.
    static bool waitQuietly(Shared& s) {
        std::unique_lock lock(s.doneMutex);
        s.waiter = Blocked;
        const bool returned = s.answered.wait_for(lock, kQuietWait, [&s] { return s.done.load(); });
        s.waiter = NotWaiting;
        return returned;
    }

    // A longer wait is spent with the waiter, which the helper wakes when the call returns.
    void waitWithServerWait(Shared& s, SQLHANDLE handle, SQLSMALLINT handleType) {
        s.waiter = WithServerWait;
        std::optional<std::chrono::steady_clock::time_point> stopAsked;
        std::optional<std::chrono::steady_clock::time_point> cancelled;
        std::chrono::steady_clock::time_point lastCancel;
        while (!s.done) {
            s.wait->waitSome();
            if (s.done)
                continue;
            if (handleType != SQL_HANDLE_STMT) {
                // A connect cannot be cancelled: at a Stop it is given up at once, and left to
                // end by itself on its handle, which nothing touches again.
                if (s.wait->cancelRequested() && giveUp())
                    throw Cancelled();
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            if (cancelled) {
                if (now - *cancelled >= kAnswerToCancel && giveUp())
                    throw ServerDidNotAnswer();
                // A cancel that reaches the driver before the call has sent its request is
                // lost, and the request then waits as before: the cancel is sent again.
                if (now - lastCancel >= kCancelGrace) {
                    SQLCancel(handle);
                    lastCancel = now;
                }
                continue;
            }
            if (!s.wait->cancelRequested())
                continue;
            if (!stopAsked)
                stopAsked = now;
            if (now - *stopAsked >= kCancelGrace) {
                // ODBC allows this from another thread; the call then returns with an error.
                SQLCancel(handle);
                cancelled = now;
                lastCancel = now;
            }
        }
        s.waiter = NotWaiting;
        if (cancelled && s.failure == nullptr && s.result == SQL_ERROR)
            throw Cancelled();
    }

    // Leaves the thread inside the driver for good, unless its call has returned meanwhile. The
    // thread ends by itself if the driver ever returns, and the process does not wait for it.
    bool giveUp() {
        {
            std::lock_guard lock(shared_->waitMutex);
            if (shared_->done)
                return false;
            shared_->wait = nullptr;
        }
        core_.letHelperGo();
        thread_.detach();
        return true;
    }

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    SharedCore core_{thread_};
    std::array<Answers, 8> answers_{}; // the handle used last first
};

namespace {

// The helper of the WaitingOnServer that this thread made last, if any.
thread_local WaitingOnServer::Helper* current = nullptr;

} // namespace

WaitingOnServer::WaitingOnServer(ServerWait& wait)
    : helper_(std::make_unique<Helper>(wait)), previous_(std::exchange(current, helper_.get())) {}

WaitingOnServer::~WaitingOnServer() {
    current = previous_;
}

namespace {

// A server answers a cancel when it can: one that waits for a lock another session holds answers
// once the lock is gone, and may then carry the statement out.
std::string notAnswered(const std::string& firstKey, const std::string& lastKey) {
    std::string text = "The server did not end the statement within " +
                       std::to_string(answerToCancelSeconds) +
                       " seconds of Stop (a lock held by another session, or the network), so "
                       "the connection to it was closed.";
    if (!firstKey.empty() && firstKey == lastKey)
        text += " The row with key " + firstKey + " may still be written by the server.";
    else if (!firstKey.empty())
        text += " The rows with keys " + firstKey + " to " + lastKey +
                " may still be written by the server.";
    return text + " Check the network and the server, then press Start to connect again.";
}

} // namespace

ServerDidNotAnswer::ServerDidNotAnswer() : std::runtime_error(notAnswered({}, {})) {}

ServerDidNotAnswer::ServerDidNotAnswer(const std::string& rowKey)
    : std::runtime_error(notAnswered(rowKey, rowKey)) {}

ServerDidNotAnswer::ServerDidNotAnswer(const std::string& firstKey, const std::string& lastKey)
    : std::runtime_error(notAnswered(firstKey, lastKey)) {}

bool callsHandedOver() noexcept {
    return current != nullptr;
}

SQLRETURN callOnServer(SQLHANDLE handle, SQLSMALLINT handleType, Job call) {
    if (current == nullptr)
        return call();
    return current->run(handle, handleType, std::move(call));
}

} // namespace quillmark::data
