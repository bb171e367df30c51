#pragma once

#include <string>
#include <sys/types.h>

// A virtual X server (Xvfb at 96 dpi) with IceWM on it where installed, as the screenshot script
// starts them, for the real window on the xcb platform. Both end with the object.
class XServer {
  public:
    // Empty when Xvfb is not installed or did not start; why() says which.
    static XServer* shared();
    ~XServer();

    const std::string& display() const noexcept { return display_; }
    static const std::string& why();

  private:
    XServer() = default;
    bool start();

    pid_t xvfb_ = -1;
    pid_t windowManager_ = -1;
    std::string display_;
};
