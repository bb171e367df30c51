#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

// A TCP proxy on 127.0.0.1 in front of a server on 127.0.0.1, holding back what the client sends
// by a fixed time before passing it on, so every request/response round trip takes that much
// longer, as against a server across a network. What the server sends passes at once. Each
// connection is served by two threads that end when either side closes; everything ends with the
// object.
class DelayProxy {
  public:
    DelayProxy(std::uint16_t serverPort, std::chrono::microseconds delay);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    std::uint16_t port() const noexcept;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
