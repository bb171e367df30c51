#pragma once

#include "standin/Config.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace standin {

// The server time of Costs, slept where a real engine would do the work; it may change while the
// server runs.
class CostMeter {
  public:
    void set(const Costs& costs);
    // Before a statement runs, and before a procedure call's `count` parameters are taken; `poll`
    // may throw to give up (a cancel).
    void statement(const std::function<void()>& poll) const;
    void parameters(std::size_t count, const std::function<void()>& poll) const;
    // A commit of a change, while its locks are held; a log flush once begun is not cancelled.
    void commit() const;

  private:
    std::atomic<std::int64_t> statementNs_{0}, commitNs_{0}, parameterNs_{0}, growthNs_{0};
};

// Sleeps `d` in slices, calling `poll` (when given) between them.
void sleepFor(std::chrono::nanoseconds d, const std::function<void()>& poll);

} // namespace standin
