#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace testsupport {

// A TCP proxy on 127.0.0.1 in front of a server on 127.0.0.1. While armed, each new connection
// forwards both ways until the server has sent `stallAfter` bytes, and from then on forwards
// nothing more either way but keeps both sockets open: a link that went silent without breaking.
// Connections made while disarmed forward everything. Everything ends with the object.
class StallProxy {
  public:
    StallProxy(std::uint16_t serverPort, std::size_t stallAfter);
    ~StallProxy();
    StallProxy(const StallProxy&) = delete;
    StallProxy& operator=(const StallProxy&) = delete;

    std::uint16_t port() const noexcept;
    // New connections forward everything; stalled ones stay stalled.
    void disarm() noexcept;
    // Breaks every connection, stalled or not, as a server going away would.
    void cut() noexcept;
    // Connections accepted so far, and how many of them have stalled.
    int connections() const noexcept;
    int stalled() const noexcept;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace testsupport
