#include "InFlight.h"

#include "data/Cancel.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace quillmark::data {

namespace {

// The handles that wait on the server now, across the threads of the process; usually one per
// running job.
struct Registry {
    std::mutex mutex;
    std::vector<SQLHANDLE> handles;
};

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

InFlight::InFlight(SQLHANDLE handle) : handle_(handle) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.handles.push_back(handle_);
}

InFlight::~InFlight() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    const auto it = std::find(r.handles.begin(), r.handles.end(), handle_);
    if (it != r.handles.end())
        r.handles.erase(it);
}

void cancelStatementsInFlight() noexcept {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    // Connection handles are among them while a login waits; SQLCancel refuses those harmlessly.
    for (SQLHANDLE handle : r.handles)
        SQLCancel(handle);
}

} // namespace quillmark::data
