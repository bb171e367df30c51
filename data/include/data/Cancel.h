#pragma once

namespace quillmark::data {

// Asks the driver to cancel every statement of this process that waits on the server now, from
// any thread; each ends with the driver's error for a cancelled operation. For an interrupt that
// must not wait for a slow server.
void cancelStatementsInFlight() noexcept;

} // namespace quillmark::data
