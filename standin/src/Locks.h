#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>

namespace standin {

// Page locks of one database, as SQL Server takes them at READ COMMITTED: shared locks by readers
// while they read a page, exclusive locks by writers until their transaction ends. Locks held by
// one session never block that session.
class LockManager {
  public:
    enum class Mode { Shared, Exclusive };
    struct Page {
        int table;
        std::size_t page;
        auto operator<=>(const Page&) const = default;
    };

    // Waits up to `timeout` (negative: for ever) and then throws SqlError 1222. `poll` runs now and
    // then while waiting; it may throw to give up (a cancel).
    void acquire(int session, Page page, Mode mode, std::chrono::milliseconds timeout,
                 const std::function<void()>& poll);
    void release(int session, Page page, Mode mode);
    void releaseAll(int session);
    // Ends every wait with an exception: the server is stopping.
    void shutdown();
    void reopen(); // after a restart of the server

  private:
    struct Entry {
        std::map<int, int> shared; // session -> count
        int exclusive = -1;
        int exclusiveCount = 0;
    };
    bool grantable(const Entry& e, int session, Mode mode) const;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Page, Entry> pages_;
    bool shutdown_ = false;
};

} // namespace standin
