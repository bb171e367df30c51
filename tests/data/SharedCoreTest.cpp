// While a window waits on the server, the driver calls run on a helper thread held on the
// window thread's core, and the window thread gets its own affinity back when the wait ends.
#include "DriverCall.h"
#include "data/ServerWait.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

namespace {

using namespace quillmark::data;

class Idle final : public ServerWait {
  public:
    void waitSome() override {}
    void wake() noexcept override {}
    bool cancelRequested() override { return false; }
};

cpu_set_t affinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(pthread_getaffinity_np(pthread_self(), sizeof set, &set), 0);
    return set;
}

TEST(SharedCore, TheHelperRunsOnTheCallersCoreAndTheCallersAffinityComesBack) {
    // A caller already held to some cores (as a container or taskset leaves it) gets exactly
    // those back.
    const cpu_set_t all = affinity();
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &some);
            ++taken;
        }
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof some, &some), 0);
    {
        Idle idle;
        WaitingOnServer waiting(idle);
        for (int call = 0; call < 3; ++call) {
            int helperCore = -1;
            callOnServer(nullptr, SQL_HANDLE_STMT, [&] {
                helperCore = sched_getcpu();
                return SQLRETURN{SQL_SUCCESS};
            });
            EXPECT_EQ(helperCore, sched_getcpu()) << "call " << call;
            EXPECT_TRUE(CPU_ISSET(helperCore, &some)) << "call " << call;
        }
    }
    const cpu_set_t after = affinity();
    EXPECT_TRUE(CPU_EQUAL(&after, &some));
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof all, &all), 0);
}

} // namespace
