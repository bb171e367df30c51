#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace standin {

// A named instance as the browser service announces it: its name and the TCP port it listens on.
struct Instance {
    std::string name;
    std::uint16_t tcpPort = 0;
};

// The SQL Server Browser's side of the SQL Server Resolution Protocol (MC-SQLR), on UDP on
// 127.0.0.1 only: a client that is given "host\instance" asks it for the instance's TCP port.
// It answers the unicast requests for one instance (CLNT_UCAST_INST) and for all of them
// (CLNT_UCAST_EX, CLNT_BCAST_EX); like SQL Server's own service it stays silent for an instance
// it does not know and for the dedicated administrator connection, which the stand-in lacks.
//
//   standin::TestServer db;
//   standin::Browser browser("STANDIN", {{"DEMO", db.port()}});
//   browser.start();  // now "127.0.0.1\DEMO" reaches db
class Browser {
  public:
    // Clients such as FreeTDS ask on this port only.
    static constexpr std::uint16_t kPort = 1434;

    // `port` 0 lets the system choose one (for tests of the protocol itself).
    Browser(std::string serverName, std::vector<Instance> instances, std::uint16_t port = kPort);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Throws std::system_error when the port can't be had (taken: EADDRINUSE; below 1024 without
    // the right to bind it: EACCES).
    void start();
    void stop() noexcept;
    std::uint16_t port() const noexcept;

    // Requests answered so far.
    int answered() const noexcept;

    // The SVR_RESP answer to one request as it arrived, empty for none.
    static std::string answer(const std::string& serverName, const std::vector<Instance>& instances,
                              const std::string& request);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace standin
