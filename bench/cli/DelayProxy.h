#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A TCP relay on 127.0.0.1 that holds every byte for half of `roundTrip` in each direction before
// passing it on, so that each request and its answer cost one more round trip of that length: a
// link to a server farther away, with loopback's bandwidth. Ends its connections when destroyed.
class DelayProxy {
  public:
    DelayProxy(std::uint16_t targetPort, std::chrono::microseconds roundTrip);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    std::uint16_t port() const noexcept { return port_; }

  private:
    void acceptLoop();
    void relay(int from, int to);

    std::uint16_t targetPort_;
    std::chrono::microseconds oneWay_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> relays_;
};
