#pragma once

#include "Catalog.h"
#include "Costs.h"
#include "Tls.h"
#include "standin/Config.h"
#include "standin/Server.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin {

struct Faults {
    std::atomic<int> delayMs{0};
    std::atomic<int> dropAfterUpdates{-1};
    std::atomic<bool> refuseLogins{false};
    std::atomic<bool> refuseCursors{false};
    std::atomic<bool> refuseUpdateFrom{false};
    std::atomic<int> stallAtUpdate{-1};
    std::atomic<int> stallAtFetch{-1};
    std::atomic<int> answeredCalls{-1};
    std::atomic<int> infoAtUpdate{-1};
    // Requests a stall holds unanswered now.
    std::atomic<int> held{0};

    std::mutex hookMutex;
    std::function<void(Server::FetchPoint, int)> fetchHook;
    std::atomic<int> fetches{0};
    // Calls the fetch hook, if any, outside the mutex.
    void fetchPoint(Server::FetchPoint point, int fetch) {
        std::function<void(Server::FetchPoint, int)> hook;
        {
            std::lock_guard lock(hookMutex);
            hook = fetchHook;
        }
        if (hook)
            hook(point, fetch);
    }

    std::function<void(int)> updateHook;
    std::atomic<int> updates{0};
    std::atomic<bool> inUpdateHook{false};
    // Calls the UPDATE hook, if any, outside the mutex; not for the UPDATEs the hook itself runs.
    void updatePoint() {
        std::function<void(int)> hook;
        {
            std::lock_guard lock(hookMutex);
            hook = updateHook;
        }
        if (!hook || inUpdateHook.exchange(true))
            return;
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = false; }
        } done{inUpdateHook};
        hook(updates++);
    }
};

// A request that gets no answer while `fault` still reads `at`: the session keeps its socket and
// reads on, as SQL Server does for a statement waiting on a lock, so `poll` still throws for a
// cancel or a stopping server.
inline void stallWhile(Faults& faults, const std::atomic<int>& fault, int at,
                       const std::function<void()>& poll) {
    struct Held {
        std::atomic<int>& count;
        explicit Held(std::atomic<int>& c) : count(c) { ++count; }
        ~Held() { --count; }
    } held(faults.held);
    while (fault.load() == at) {
        poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// What the sessions of one server share.
struct ServerState {
    Config config;
    std::map<std::u16string, std::unique_ptr<Database>>
        databases; // by folded name; fixed after start
    Faults faults;
    CostMeter costs;
    std::atomic<bool> stopping{false};
    std::atomic<int> sessions{0};
    std::unique_ptr<TlsCredentials> tls; // when the server offers encryption
    std::atomic<std::uint64_t> requestMessages{0};

    Database* database(const std::u16string& name);

    mutable std::mutex journalMutex;
    std::vector<LoginRecord> logins;
    std::vector<RequestRecord> requests;
    void record(LoginRecord r) {
        std::lock_guard l(journalMutex);
        logins.push_back(std::move(r));
    }
    void record(RequestRecord r) {
        if (r.sql.size() > kJournalTextLimit)
            r.sql.resize(kJournalTextLimit); // bulk literals need not be kept
        std::lock_guard l(journalMutex);
        requests.push_back(std::move(r));
    }
    static constexpr std::size_t kJournalTextLimit = 64 * 1024;
};

} // namespace standin
