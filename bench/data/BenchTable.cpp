#include "BenchTable.h"

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

BenchTable::BenchTable(long rows, long units) : rows_(rows) {
    int in[2], out[2];
    // Not inherited by other children: the server ends when its input closes.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string rowsText = std::to_string(rows), unitsText = std::to_string(units);
    char* argv[] = {const_cast<char*>(RUN_BENCH_SERVER), rowsText.data(), unitsText.data(),
                    nullptr};
    const int rc = posix_spawn(&pid_, RUN_BENCH_SERVER, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    if (rc != 0) {
        close(out[0]);
        close(toChild_);
        throw std::runtime_error("could not start " RUN_BENCH_SERVER);
    }
    fromChild_ = out[0];
    std::string line;
    char c;
    while (read(fromChild_, &c, 1) == 1 && c != '\n')
        line += c;
    if (line.empty()) {
        this->~BenchTable();
        throw std::runtime_error("the stand-in did not start");
    }
    port_ = static_cast<std::uint16_t>(std::stoi(line));
}

std::string BenchTable::ask(const std::string& request) const {
    const std::string text = request + "\n";
    if (write(toChild_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("the stand-in is gone");
    std::string line;
    char c;
    while (read(fromChild_, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

long BenchTable::requests() const {
    return std::stol(ask("requests"));
}

void BenchTable::setEngineLikeCosts(bool on) const {
    if (ask(on ? "costs on" : "costs off") != "ok")
        throw std::runtime_error("the stand-in did not take the costs");
}

void BenchTable::setServerCursors(bool on) const {
    if (ask(on ? "cursors on" : "cursors off") != "ok")
        throw std::runtime_error("the stand-in did not take the cursor switch");
}

BenchTable::~BenchTable() {
    if (fromChild_ >= 0)
        close(fromChild_);
    fromChild_ = -1;
    if (toChild_ >= 0)
        close(toChild_); // the child ends when its input closes
    toChild_ = -1;
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}
