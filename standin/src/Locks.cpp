#include "Locks.h"

#include "SqlError.h"

#include <stdexcept>

namespace standin {

bool LockManager::grantable(const Entry& e, int session, Mode mode) const {
    if (e.exclusive != -1 && e.exclusive != session)
        return false;
    if (mode == Mode::Shared)
        return true;
    for (const auto& [holder, count] : e.shared)
        if (holder != session && count > 0)
            return false;
    return true;
}

void LockManager::acquire(int session, Page page, Mode mode, std::chrono::milliseconds timeout,
                          const std::function<void()>& poll) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (shutdown_)
            throw std::runtime_error("server stopping");
        Entry& e = pages_[page];
        if (grantable(e, session, mode)) {
            if (mode == Mode::Shared)
                ++e.shared[session];
            else {
                e.exclusive = session;
                ++e.exclusiveCount;
            }
            return;
        }
        auto now = clock::now();
        if (timeout.count() >= 0 && now >= deadline)
            throw errors::lockTimeout();
        auto slice = std::chrono::milliseconds(20);
        auto until = timeout.count() >= 0 ? std::min(deadline, now + slice) : now + slice;
        changed_.wait_until(lock, until);
        if (poll) {
            lock.unlock();
            poll();
            lock.lock();
        }
    }
}

void LockManager::release(int session, Page page, Mode mode) {
    std::lock_guard lock(mutex_);
    auto it = pages_.find(page);
    if (it == pages_.end())
        return;
    Entry& e = it->second;
    if (mode == Mode::Shared) {
        auto s = e.shared.find(session);
        if (s != e.shared.end() && --s->second <= 0)
            e.shared.erase(s);
    } else if (e.exclusive == session && --e.exclusiveCount <= 0) {
        e.exclusive = -1;
        e.exclusiveCount = 0;
    }
    if (e.shared.empty() && e.exclusive == -1)
        pages_.erase(it);
    changed_.notify_all();
}

void LockManager::releaseAll(int session) {
    std::lock_guard lock(mutex_);
    for (auto it = pages_.begin(); it != pages_.end();) {
        Entry& e = it->second;
        e.shared.erase(session);
        if (e.exclusive == session) {
            e.exclusive = -1;
            e.exclusiveCount = 0;
        }
        it = e.shared.empty() && e.exclusive == -1 ? pages_.erase(it) : std::next(it);
    }
    changed_.notify_all();
}

void LockManager::reopen() {
    std::lock_guard lock(mutex_);
    shutdown_ = false;
}

void LockManager::shutdown() {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
    changed_.notify_all();
}

} // namespace standin
