#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace testsupport {

// What one direction of a link does once it has read a chunk: pass on its first `forward` bytes,
// then go on, stop (both sockets shut down, as a link lost) or hold (nothing more is read or sent
// either way, but the sockets stay open, as a link gone silent).
struct Verdict {
    enum class Then { go, stop, hold };
    std::size_t forward;
    Then then = Then::go;
};

// Sees each chunk one direction reads, before it is passed on. An empty hook passes everything.
using ChunkHook = std::function<Verdict(std::string_view chunk)>;

// Passes the first `bytes` a direction reads, then does `then` to the link and calls `reached`.
ChunkHook afterBytes(std::size_t bytes, Verdict::Then then, std::function<void()> reached);

// The hooks of one connection, one per direction.
struct LinkHooks {
    ChunkHook toServer;
    ChunkHook toClient;
};

// A TCP relay on 127.0.0.1 in front of a server on 127.0.0.1. Each connection accepted is joined to
// a new one to the server, with the hooks `link` gives for it, and bytes are forwarded both ways; a
// side that closes is passed on as a half-close. Everything ends with the object.
class Relay {
  public:
    Relay(std::uint16_t serverPort, std::function<LinkHooks()> link);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    std::uint16_t port() const noexcept;
    // "127.0.0.1,<port>", as a user types the server.
    std::string serverName() const;
    // Breaks every connection, held or not, as a server going away would.
    void cut() noexcept;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace testsupport
