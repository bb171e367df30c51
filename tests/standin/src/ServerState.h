#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "Catalog.h"
#include "standin/Config.h"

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

    Database* database(const std::u16string& name);
};

} // namespace standin
