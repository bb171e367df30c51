#pragma once
// Keeps a thread and its helper on one core while they take turns with the driver calls.

#include <chrono>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace quillmark::data {

// A thread woken on another core is running again only tens of microseconds later on a virtual
// machine, about a round trip to a server on the same machine; woken on its own core it runs a few
// microseconds later. The caller and its helper never need two cores at once (one waits while the
// other works), so during a run both are held on the core the caller is on, and the hand-over is
// then cheap without either side spinning. Now and then the caller is let loose for one call, so
// that a core another program has taken is left. The caller's own affinity is put back at the end.
class SharedCore {
  public:
    explicit SharedCore(std::thread& helper);
    ~SharedCore(); // on the caller's thread, after letHelperGo()
    SharedCore(const SharedCore&) = delete;
    SharedCore& operator=(const SharedCore&) = delete;

    // Called by the caller before each hand-over: whether the two are now on one core (so that
    // neither may spin for the other).
    bool keep();
    // Before the helper ends or is left to itself: its affinity is put back.
    void letHelperGo();

  private:
#ifdef __linux__
    std::thread::native_handle_type helper_;
    cpu_set_t callerMask_{}, helperMask_{};
    bool masksKnown_ = false;
    bool helperHeld_ = false;
    int core_ = -1; // the core both are held on, -1 while the caller is loose
    std::chrono::steady_clock::time_point heldSince_;
#endif
};

} // namespace quillmark::data
