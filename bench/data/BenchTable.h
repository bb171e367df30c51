#pragma once

#include "standin/TestServer.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

// The database and login holding table t on the bench's stand-in (the password is the login).
inline constexpr const char* kBenchDatabase = "bench";
inline constexpr const char* kBenchLogin = "bench";

// A connection string for the driver to the bench's stand-in on `port`.
inline std::string benchConnectionString(std::uint16_t port) {
    return standin::freeTdsConnectionString(port, kBenchLogin, kBenchLogin, kBenchDatabase);
}

// A stand-in server in a child process, holding table t (id int, src nvarchar(max), dst
// varbinary(max)) with `rows` rows of `units` UTF-16 units each. Ends the child when destroyed.
class BenchTable {
  public:
    BenchTable(long rows, long units);
    ~BenchTable();
    BenchTable(const BenchTable&) = delete;
    BenchTable& operator=(const BenchTable&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    std::string serverName() const { return "127.0.0.1," + std::to_string(port_); }
    long rows() const noexcept { return rows_; }
    // The requests clients have sent the server so far, by its journal.
    long requests() const;
    // The stand-in's cost switch: off, or standin::engineLikeCosts().
    void setEngineLikeCosts(bool on) const;
    // Off: server cursors are unknown, as on engines without them, and a run reads on a session
    // of its own.
    void setServerCursors(bool on) const;

  private:
    // Sends one line to the child and returns its answer.
    std::string ask(const std::string& line) const;

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    long rows_ = 0;
    std::uint16_t port_ = 0;
};
