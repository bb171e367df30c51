#pragma once
// A loopback relay between a client and a server that keeps a copy of every byte either way, for
// tests that look at what would travel over the network.

#include <arpa/inet.h>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

// A loopback forwarder that keeps a copy of every byte either way.
class Tap {
  public:
    explicit Tap(std::uint16_t target) : target_(target) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = loopback(0);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("tap cannot listen");
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~Tap() {
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        {
            std::lock_guard l(mutex_);
            for (int fd : sockets_)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : pumps_)
            t.join();
        for (int fd : sockets_)
            ::close(fd);
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    std::string seen() const {
        std::lock_guard l(mutex_);
        return seen_;
    }

  private:
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        return addr;
    }
    void acceptLoop() {
        for (;;) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr = loopback(target_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            std::lock_guard l(mutex_);
            sockets_.push_back(client);
            sockets_.push_back(server);
            pumps_.emplace_back([this, client, server] { pump(client, server); });
            pumps_.emplace_back([this, client, server] { pump(server, client); });
        }
    }
    void pump(int from, int to) {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(from, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            {
                std::lock_guard l(mutex_);
                seen_.append(buf, static_cast<std::size_t>(n));
            }
            if (::send(to, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                break;
        }
        ::shutdown(to, SHUT_WR);
    }

    std::uint16_t target_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> pumps_;
    std::string seen_;
};

// A password as LOGIN7 carries it: UTF-16LE, each byte's nibbles swapped, then XOR 0xA5. Seen by a
// tap, it travelled in clear.
inline std::string obfuscatedInLogin(const std::string& ascii) {
    std::string out;
    for (char c : ascii)
        for (unsigned b : {static_cast<unsigned>(static_cast<unsigned char>(c)), 0u})
            out.push_back(static_cast<char>((((b << 4) | (b >> 4)) & 0xff) ^ 0xA5));
    return out;
}

} // namespace testsupport
