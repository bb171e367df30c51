#include "DriverCall.h"

#include "data/ServerWait.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace quillmark::data {

// One thread that runs the driver calls handed to it, one at a time.
class WaitingOnServer::Helper {
  public:
    explicit Helper(ServerWait& wait) : wait_(wait), thread_([this] { serve(); }) {}
    ~Helper() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    SQLRETURN run(SQLHANDLE handle, SQLSMALLINT handleType,
                  const std::function<SQLRETURN()>& call) {
        {
            std::lock_guard lock(mutex_);
            job_ = &call;
            done_ = false;
            failure_ = nullptr;
        }
        changed_.notify_all();
        // Most calls return at once: only a longer wait is spent with the waiter.
        bool finished = false;
        {
            std::unique_lock lock(mutex_);
            finished =
                changed_.wait_for(lock, std::chrono::milliseconds(2), [this] { return done_; });
        }
        bool cancelled = false;
        while (!finished) {
            wait_.waitSome();
            finished = isDone();
            if (!finished && !cancelled && handleType == SQL_HANDLE_STMT &&
                wait_.cancelRequested()) {
                // ODBC allows this from another thread; the call then returns with an error.
                SQLCancel(handle);
                cancelled = true;
            }
        }
        std::lock_guard lock(mutex_);
        if (failure_)
            std::rethrow_exception(failure_);
        if (cancelled && result_ == SQL_ERROR)
            throw Cancelled();
        return result_;
    }

  private:
    bool isDone() {
        std::lock_guard lock(mutex_);
        return done_;
    }

    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return quit_ || job_ != nullptr; });
            if (quit_)
                return;
            const std::function<SQLRETURN()>* job = std::exchange(job_, nullptr);
            lock.unlock();
            SQLRETURN result = SQL_ERROR;
            std::exception_ptr failure;
            try {
                result = (*job)();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            result_ = result;
            failure_ = failure;
            done_ = true;
            changed_.notify_all();
            wait_.wake();
        }
    }

    ServerWait& wait_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<SQLRETURN()>* job_ = nullptr;
    bool done_ = false;
    bool quit_ = false;
    SQLRETURN result_ = SQL_ERROR;
    std::exception_ptr failure_;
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

SQLRETURN callOnServer(SQLHANDLE handle, SQLSMALLINT handleType,
                       const std::function<SQLRETURN()>& call) {
    if (current == nullptr)
        return call();
    return current->run(handle, handleType, call);
}

} // namespace quillmark::data
