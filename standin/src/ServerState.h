#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

#include "Catalog.h"
#include "Tls.h"
#include "standin/Config.h"
#include "standin/Server.h"

namespace standin {

struct Faults {
    std::atomic<int> delayMs{0};
    std::atomic<int> dropAfterUpdates{-1};
    std::atomic<bool> refuseLogins{false};
    std::atomic<bool> refuseCursors{false};
};

// What the sessions of one server share.
struct ServerState {
    Config config;
    std::map<std::u16string, std::unique_ptr<Database>> databases; // by folded name; fixed after start
    Faults faults;
    std::atomic<bool> stopping{false};
    std::atomic<int> sessions{0};
    std::unique_ptr<TlsCredentials> tls; // when the server offers encryption
    std::atomic<std::uint64_t> requestMessages{0};

    Database* database(const std::u16string& name);

    mutable std::mutex journalMutex;
    std::vector<LoginRecord> logins;
    std::vector<RequestRecord> requests;
    void record(LoginRecord r) { std::lock_guard l(journalMutex); logins.push_back(std::move(r)); }
    void record(RequestRecord r) {
        if (r.sql.size() > kJournalTextLimit) r.sql.resize(kJournalTextLimit); // bulk literals need not be kept
        std::lock_guard l(journalMutex);
        requests.push_back(std::move(r));
    }
    static constexpr std::size_t kJournalTextLimit = 64 * 1024;
};

} // namespace standin
