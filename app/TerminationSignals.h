#pragma once

#include <functional>
#include <memory>

namespace quillmark::app {

// SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, kill, Ctrl+C in the terminal that started the
// program) brought into the message loop: `onSignal` is called there with the signal's number. A
// signal that was ignored when the program started (nohup, a background job of a shell) stays
// ignored. One object at a time; its end gives the signals back their earlier handling. Where the
// platform has no such signals nothing is caught.
class TerminationSignals {
  public:
    explicit TerminationSignals(std::function<void(int)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillmark::app
