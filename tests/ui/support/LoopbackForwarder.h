/*
 * Each accepted connection is paired with a new one to the target port, and a thread of its own
 * copies bytes both ways between them. The constructor starts one acceptor thread that makes these
 * pairs; the destructor sets a stop flag shared by all the threads and joins them. Each pair of
 * sockets moves into its thread and is closed when that thread ends.
 */
#pragma once
// Forwards connections from 127.0.0.1:<from> to 127.0.0.1:<to>, so that a server on a port of the
// system's choosing also answers on a fixed one (the default port of SQL Server, say).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace runtest {

class Socket {
public:
    explicit Socket(int fd = -1) noexcept : fd_(fd) {}
    ~Socket() { reset(); }
    // The source is left with -1, which reset() skips, so a descriptor is closed by one owner
    // only.
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    int get() const noexcept { return fd_; }
    void reset() noexcept {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }

private:
    int fd_;
};

inline sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

class LoopbackForwarder {
public:
    // Throws std::runtime_error when `from` is taken.
    LoopbackForwarder(std::uint16_t from, std::uint16_t to) : to_(to) {
        listener_ = Socket(::socket(AF_INET, SOCK_STREAM, 0));
        const int yes = 1;
        ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        const sockaddr_in address = loopback(from);
        if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), 8) != 0)
            throw std::runtime_error("port " + std::to_string(from) + " is taken");
        // Started last, when the listener is ready for it.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~LoopbackForwarder() {
        stop_ = true;
        ::shutdown(listener_.get(), SHUT_RDWR);
        // The acceptor is joined first because it alone adds to pumps_; after that the list can be
        // walked without a lock.
        acceptor_.join();
        for (auto& pump : pumps_)
            pump.join();
    }
    LoopbackForwarder(const LoopbackForwarder&) = delete;
    LoopbackForwarder& operator=(const LoopbackForwarder&) = delete;

private:
    void acceptLoop() {
        while (!stop_) {
            pollfd p{listener_.get(), POLLIN, 0};
            // A timeout of 100 milliseconds brings the loop back to the stop flag even when nobody
            // connects.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            Socket client(::accept(listener_.get(), nullptr, nullptr));
            if (client.get() < 0)
                continue;
            Socket server(::socket(AF_INET, SOCK_STREAM, 0));
            const sockaddr_in address = loopback(to_);
            // If the target does not answer, both sockets go out of scope here and the client sees
            // its connection close.
            if (::connect(server.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                continue;
            pumps_.emplace_back([this, c = std::move(client), s = std::move(server)]() mutable { pump(c, s); });
        }
    }

    void pump(Socket& a, Socket& b) {
        char buffer[65536];
        pollfd p[2] = {{a.get(), POLLIN, 0}, {b.get(), POLLIN, 0}};
        while (!stop_) {
            if (::poll(p, 2, 100) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
                // The end or failure of either side ends the whole pair.
                if (n <= 0)
                    return;
                // A write may take only part of the data: if 600 of 1000 bytes go out, the next
                // one starts at 600 with 400 left.
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::write(p[1 - i].fd, buffer + done, static_cast<std::size_t>(n - done));
                    if (w <= 0)
                        return;
                    done += w;
                }
            }
        }
    }

    std::uint16_t to_;
    Socket listener_;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> pumps_;
};

} // namespace runtest
