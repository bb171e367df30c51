#pragma once

namespace quillmark::cli {

// Counts Ctrl+C (SIGINT, or the console's Ctrl+C and Ctrl+Break on Windows), SIGTERM and SIGHUP
// for as long as the object lives, instead of letting them end the process; one object at a time.
class InterruptCounter {
  public:
    InterruptCounter();
    ~InterruptCounter();
    InterruptCounter(const InterruptCounter&) = delete;
    InterruptCounter& operator=(const InterruptCounter&) = delete;

    int count() const noexcept;
    // The exit status the first of them asks for: 128 + its signal number (130 for Ctrl+C, 143
    // for SIGTERM, 129 for SIGHUP); 130 before any.
    int exitStatus() const noexcept;
};

} // namespace quillmark::cli
