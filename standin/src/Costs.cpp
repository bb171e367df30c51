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

void CostMeter::statement(const std::function<void()>& poll) const {
    sleepFor(std::chrono::nanoseconds(statementNs_.load()), poll);
}

void CostMeter::parameters(std::size_t count, const std::function<void()>& poll) const {
    const auto n = static_cast<std::int64_t>(count);
    sleepFor(std::chrono::nanoseconds(n * parameterNs_.load() + n * n * growthNs_.load()), poll);
}

void CostMeter::commit() const {
    sleepFor(std::chrono::nanoseconds(commitNs_.load()), nullptr);
}

void sleepFor(std::chrono::nanoseconds d, const std::function<void()>& poll) {
    if (d.count() <= 0)
        return;
    // The default timer slack (50 us) would add a sixth to a 0.3 ms cost.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const auto until = std::chrono::steady_clock::now() + d;
    for (;;) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left.count() <= 0)
            return;
        std::this_thread::sleep_for(
            std::min<std::chrono::nanoseconds>(left, std::chrono::milliseconds(5)));
        if (poll)
            poll();
    }
}

} // namespace standin
