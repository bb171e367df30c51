#pragma once

#include <string>
#include <sys/types.h>

// A virtual X server (Xvfb at 96 dpi) with IceWM on it, started by scripts/xdesktop.sh as for the
// tests and the screenshot, for the real window on the xcb platform. Both end with the object.
class XServer {
  public:
    // Empty when Xvfb or IceWM is not installed or did not start; why() says which.
    static XServer* shared();
    ~XServer();

    const std::string& display() const noexcept { return display_; }
    static const std::string& why();

  private:
    XServer() = default;
    bool start();

    pid_t desktop_ = -1;
    std::string display_;
};
