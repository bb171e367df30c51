#pragma once
// A pseudo-terminal for the command to write to (and read from), as when a user runs it in one.

#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace clitest {

class PseudoTerminal {
  public:
    // `reply` is typed once, as soon as the terminal shows `prompt`.
    explicit PseudoTerminal(std::string prompt = {}, std::string reply = {})
        : master_(posix_openpt(O_RDWR | O_NOCTTY)) {
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            if (master_ >= 0)
                ::close(master_);
            throw std::runtime_error("no pseudo-terminal");
        }
        path_ = ptsname(master_);
        reader_ =
            std::thread([this, fd = master_, prompt = std::move(prompt), reply = std::move(reply)] {
                char buffer[4096];
                bool answered = prompt.empty();
                for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
                    shown_.append(buffer, static_cast<std::size_t>(n));
                    if (!answered && shown_.find(prompt) != std::string::npos)
                        answered = write(fd, reply.data(), reply.size()) ==
                                   static_cast<ssize_t>(reply.size());
                }
            });
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal() { close(); }

    // The device to redirect the command's streams to.
    const std::string& path() const { return path_; }

    // Once the command has ended: everything the terminal showed.
    const std::string& close() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
            reader_.join();
        }
        return shown_;
    }

  private:
    int master_;
    std::string path_;
    std::string shown_;
    std::thread reader_;
};

} // namespace clitest
