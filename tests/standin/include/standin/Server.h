#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "standin/Config.h"

namespace standin {



// A SQL Server stand-in speaking TDS 7.2 to 7.4 on 127.0.0.1. Each client connection is served by
// its own thread. Several servers may run in one process; each has its own databases.
class Server {
public:
    explicit Server(Config config);
    ~Server(); // stops the server and ends every session
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on 127.0.0.1 with a port of the system's choosing. Throws std::runtime_error.
    void start();
    void stop() noexcept;
    std::uint16_t port() const noexcept;

    // Faults a test can switch on and off while the server runs.
    // Every response is sent this much later (0: at once).
    void setResponseDelay(std::chrono::milliseconds delay);
    // A session is dropped, without an answer, at its first UPDATE after this many (negative: never).
    void setDropAfterUpdates(int updates);
    // New logins are refused with SQL Server's "paused" error.
    void setRefuseLogins(bool refuse);
    // sp_cursoropen and its relatives are unknown, as on engines without API cursors.
    void setRefuseCursors(bool refuse);

    // Number of sessions currently connected.
    int sessionCount() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace standin
