#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace testsupport {

// A TCP proxy on 127.0.0.1 in front of a server on 127.0.0.1 that breaks each connection once the
// client has sent `cutAfter` bytes on it: those bytes reach the server, then both sockets close, as
// a link lost in the middle of a request. Everything ends with the object.
class CutProxy {
  public:
    CutProxy(std::uint16_t serverPort, std::size_t cutAfter);
    ~CutProxy();
    CutProxy(const CutProxy&) = delete;
    CutProxy& operator=(const CutProxy&) = delete;

    std::uint16_t port() const noexcept;
    // "127.0.0.1,<port>", as a user types the server.
    std::string serverName() const;
    // Connections cut so far.
    int cuts() const noexcept;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace testsupport
