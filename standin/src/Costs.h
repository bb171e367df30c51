#pragma once

#include "standin/Config.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace standin {

// The server time of Costs, slept where a real engine would do the work; it may change while the
// server runs. A sleep ends later than asked (more so on a busy machine): each session keeps what
// it overslept in `ahead` and sleeps that much less the next time, so that its costs add up.
class CostMeter {
  public:
    using Ahead = std::chrono::nanoseconds;
    void set(const Costs& costs);
    // Before a statement runs, and before a procedure call's `count` parameters are taken; `poll`
    // may throw to give up (a cancel).
    void statement(Ahead& ahead, const std::function<void()>& poll) const;
    void parameters(std::size_t count, Ahead& ahead, const std::function<void()>& poll) const;
    // A commit of a change, while its locks are held; a log flush once begun is not cancelled.
    void commit(Ahead& ahead) const;

  private:
    std::atomic<std::int64_t> statementNs_{0}, commitNs_{0}, parameterNs_{0}, growthNs_{0};
};

// Sleeps `d` less what was overslept before, in slices, calling `poll` (when given) between them.
void sleepFor(std::chrono::nanoseconds d, CostMeter::Ahead& ahead,
              const std::function<void()>& poll);

} // namespace standin
