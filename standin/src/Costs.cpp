#include "Costs.h"

#include <algorithm>
#include <sys/prctl.h>
#include <thread>

namespace standin {

void CostMeter::set(const Costs& costs) {
    statementNs_ = std::chrono::nanoseconds(costs.statement).count();
    commitNs_ = std::chrono::nanoseconds(costs.commit).count();
    parameterNs_ = costs.parameter.count();
    growthNs_ = costs.parameterGrowth.count();
}

void CostMeter::statement(Ahead& ahead, const std::function<void()>& poll) const {
    sleepFor(std::chrono::nanoseconds(statementNs_.load()), ahead, poll);
}

void CostMeter::parameters(std::size_t count, Ahead& ahead,
                           const std::function<void()>& poll) const {
    const auto n = static_cast<std::int64_t>(count);
    sleepFor(std::chrono::nanoseconds(n * parameterNs_.load() + n * n * growthNs_.load()), ahead,
             poll);
}

void CostMeter::commit(Ahead& ahead) const {
    sleepFor(std::chrono::nanoseconds(commitNs_.load()), ahead, nullptr);
}

void sleepFor(std::chrono::nanoseconds d, CostMeter::Ahead& ahead,
              const std::function<void()>& poll) {
    if (d.count() <= 0)
        return;
    const auto want = d - ahead;
    if (want.count() <= 0) {
        ahead -= d;
        return;
    }
    // The default timer slack (50 us) would add a sixth to a 0.3 ms cost.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + want;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            ahead = now - until;
            return;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::nanoseconds>(until - now, std::chrono::milliseconds(5)));
        if (poll)
            poll();
    }
}

} // namespace standin
