#include "InFlight.h"

#include "data/Cancel.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

namespace quillmark::data {

namespace {

// The handles that wait on the server now, across the threads of the process; usually one per
// running job.
struct Registry {
    std::mutex mutex;
    std::vector<SQLHANDLE> handles;
    struct Read {
        SQLHANDLE handle;
        std::chrono::steady_clock::time_point since;
    };
    std::vector<Read> reading;
    std::vector<SQLHANDLE> cancelled; // during their current or last call
};

void remove(std::vector<SQLHANDLE>& handles, SQLHANDLE handle) {
    const auto it = std::find(handles.begin(), handles.end(), handle);
    if (it != handles.end())
        handles.erase(it);
}

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

InFlight::InFlight(SQLHANDLE handle) : handle_(handle) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.handles.push_back(handle_);
    remove(r.cancelled, handle_);
}

InFlight::~InFlight() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    remove(r.handles, handle_);
}

Reading::Reading(SQLHANDLE handle) : handle_(handle) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.reading.push_back({handle_, std::chrono::steady_clock::now()});
}

Reading::~Reading() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    const auto it =
        std::find_if(r.reading.begin(), r.reading.end(),
                     [&](const Registry::Read& read) { return read.handle == handle_; });
    if (it != r.reading.end())
        r.reading.erase(it);
}

void cancelStatementsInFlight() noexcept {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    // Connection handles are among them while a login waits; SQLCancel refuses those harmlessly.
    for (SQLHANDLE handle : r.handles) {
        SQLCancel(handle);
        if (std::find(r.cancelled.begin(), r.cancelled.end(), handle) == r.cancelled.end())
            r.cancelled.push_back(handle);
    }
}

bool cancelledInFlight(SQLHANDLE handle) noexcept {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    return std::find(r.cancelled.begin(), r.cancelled.end(), handle) != r.cancelled.end();
}

} // namespace quillmark::data

namespace quillmark::data {

void cancelReadsInFlight(std::chrono::milliseconds waitedAtLeast) noexcept {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    const auto now = std::chrono::steady_clock::now();
    for (const auto& read : r.reading)
        if (now - read.since >= waitedAtLeast &&
            std::find(r.handles.begin(), r.handles.end(), read.handle) != r.handles.end()) {
            SQLCancel(read.handle);
            if (std::find(r.cancelled.begin(), r.cancelled.end(), read.handle) == r.cancelled.end())
                r.cancelled.push_back(read.handle);
        }
}

} // namespace quillmark::data
