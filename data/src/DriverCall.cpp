#include "DriverCall.h"

#include "data/ServerWait.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace quillmark::data {

namespace {

using Job = std::function<SQLRETURN()>;

// Most driver calls return within microseconds, and come one right after the other: both sides
// first look out for the other for this long, spinning and then yielding, before they block. A
// hand-over through a blocking wait alone costs tens of microseconds, several times per row.
constexpr std::chrono::microseconds kLookOut{200};

// A stop asked for while a call waits lets the call end on its own this long before it cancels
// it: most waits are a round trip, and a row that ends by itself is written and counted.
constexpr std::chrono::milliseconds kCancelGrace{250};

inline void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

template <class Ready> bool lookOutFor(Ready ready) {
    const auto start = std::chrono::steady_clock::now();
    while (!ready()) {
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= kLookOut)
            return false;
        // A spin costs nothing but this core; after a while let the rest of the machine in.
        if (waited < kLookOut / 4)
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
    explicit Helper(ServerWait& wait) : wait_(wait), thread_([this] { serve(); }) {}
    ~Helper() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        jobGiven_.notify_one();
        thread_.join();
    }

    SQLRETURN run(SQLHANDLE handle, SQLSMALLINT handleType, const Job& call) {
        done_ = false;
        {
            std::lock_guard lock(mutex_);
            job_ = &call;
        }
        jobGiven_.notify_one();
        if (!lookOutFor([this] { return done_.load(); })) {
            // A longer wait is spent with the waiter, which the helper wakes when the call returns.
            waiting_ = true;
            bool cancelled = false;
            std::optional<std::chrono::steady_clock::time_point> stopAsked;
            while (!done_) {
                wait_.waitSome();
                if (done_ || cancelled || handleType != SQL_HANDLE_STMT || !wait_.cancelRequested())
                    continue;
                const auto now = std::chrono::steady_clock::now();
                if (!stopAsked)
                    stopAsked = now;
                if (now - *stopAsked >= kCancelGrace) {
                    // ODBC allows this from another thread; the call then returns with an error.
                    SQLCancel(handle);
                    cancelled = true;
                }
            }
            waiting_ = false;
            if (cancelled && failure_ == nullptr && result_ == SQL_ERROR)
                throw Cancelled();
        }
        if (failure_)
            std::rethrow_exception(failure_);
        return result_;
    }

  private:
    void serve() {
        for (;;) {
            const Job* job = nullptr;
            auto take = [&] {
                job = job_.exchange(nullptr);
                return job != nullptr || quit_;
            };
            if (!lookOutFor(take)) {
                std::unique_lock lock(mutex_);
                jobGiven_.wait(lock, take);
            }
            if (job == nullptr)
                return; // quit
            failure_ = nullptr;
            try {
                result_ = (*job)();
            } catch (...) {
                failure_ = std::current_exception();
            }
            done_ = true;
            if (waiting_)
                wait_.wake();
        }
    }

    ServerWait& wait_;
    std::mutex mutex_;
    std::condition_variable jobGiven_;
    std::atomic<const Job*> job_{nullptr};
    std::atomic<bool> quit_{false};
    // Written by the helper before it sets done_, read by the caller after it sees done_.
    SQLRETURN result_ = SQL_ERROR;
    std::exception_ptr failure_;
    std::atomic<bool> done_{false};
    // The caller has gone to its waiter: done_ and waiting_ are both sequentially consistent, so
    // of "set done_, read waiting_" and "set waiting_, read done_" one always sees the other.
    std::atomic<bool> waiting_{false};
    std::thread thread_;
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

SQLRETURN callOnServer(SQLHANDLE handle, SQLSMALLINT handleType, const Job& call) {
    if (current == nullptr)
        return call();
    return current->run(handle, handleType, call);
}

} // namespace quillmark::data
