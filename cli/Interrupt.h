#pragma once

namespace quillmark::cli {

// Counts Ctrl+C (SIGINT, or the console's Ctrl+C and Ctrl+Break on Windows) for as long as the
// object lives, instead of letting it end the process; one object at a time.
class InterruptCounter {
  public:
    InterruptCounter();
    ~InterruptCounter();
    InterruptCounter(const InterruptCounter&) = delete;
    InterruptCounter& operator=(const InterruptCounter&) = delete;

    int count() const noexcept;
};

} // namespace quillmark::cli
