#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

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

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    std::uint16_t port_ = 0;
};
