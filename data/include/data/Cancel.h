#pragma once

#include <chrono>

namespace quillmark::data {

// Asks the driver to cancel every statement of this process that waits on the server now, from
// any thread; each ends with the driver's error for a cancelled operation. For an interrupt that
// must not wait for a slow server.
void cancelStatementsInFlight() noexcept;

// The same for the reads only (the SELECTs and their fetches) that have waited at least this
// long: nothing written is lost by it.
void cancelReadsInFlight(std::chrono::milliseconds waitedAtLeast) noexcept;

} // namespace quillmark::data
