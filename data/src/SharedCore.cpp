#include "SharedCore.h"

#ifdef __linux__
#include <pthread.h>
#endif

namespace quillmark::data {

#ifdef __linux__

namespace {

// How long the two stay on one core before the caller is let loose for a call.
constexpr std::chrono::milliseconds kHoldFor{250};

bool holdOn(pthread_t thread, int core) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    return pthread_setaffinity_np(thread, sizeof one, &one) == 0;
}

} // namespace

SharedCore::SharedCore(std::thread& helper) : helper_(helper.native_handle()) {
    masksKnown_ = pthread_getaffinity_np(pthread_self(), sizeof callerMask_, &callerMask_) == 0 &&
                  pthread_getaffinity_np(helper_, sizeof helperMask_, &helperMask_) == 0;
}

// Putting an affinity back fails only for a thread that has ended or a mask the system no longer
// allows; either way the thread still runs, on fewer cores, and nothing is left to tell.
SharedCore::~SharedCore() {
    if (core_ >= 0)
        pthread_setaffinity_np(pthread_self(), sizeof callerMask_, &callerMask_);
}

bool SharedCore::keep() {
    if (!masksKnown_)
        return false;
    if (core_ >= 0) {
        if (std::chrono::steady_clock::now() - heldSince_ < kHoldFor)
            return true;
        // Loose after this call: the scheduler may move the caller to a quieter core when it wakes
        // it. For now it is still on the helper's core.
        pthread_setaffinity_np(pthread_self(), sizeof callerMask_, &callerMask_);
        core_ = -1;
        return true;
    }
    const int core = sched_getcpu();
    if (core < 0 || !holdOn(helper_, core))
        return false;
    helperHeld_ = true;
    if (!holdOn(pthread_self(), core))
        return false;
    core_ = core;
    heldSince_ = std::chrono::steady_clock::now();
    return true;
}

void SharedCore::letHelperGo() {
    if (helperHeld_)
        pthread_setaffinity_np(helper_, sizeof helperMask_, &helperMask_);
    helperHeld_ = false;
}

#else

SharedCore::SharedCore(std::thread&) {}
SharedCore::~SharedCore() = default;
bool SharedCore::keep() {
    return false;
}
void SharedCore::letHelperGo() {}

#endif

} // namespace quillmark::data
