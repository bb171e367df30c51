#include "DelayProxy.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int loopbackSocket() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    return fd;
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void noDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

DelayProxy::DelayProxy(std::uint16_t targetPort, std::chrono::microseconds roundTrip)
    : targetPort_(targetPort), oneWay_(roundTrip / 2) {
    listener_ = loopbackSocket();
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback(0);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 64) != 0)
        throw std::runtime_error("the proxy cannot listen");
    socklen_t length = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

DelayProxy::~DelayProxy() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    close(listener_);
    {
        const std::lock_guard lock(mutex_);
        for (int fd : sockets_)
            shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : relays_)
        t.join();
    for (int fd : sockets_)
        close(fd);
}

void DelayProxy::acceptLoop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0)
            continue;
        const int server = loopbackSocket();
        sockaddr_in a = loopback(targetPort_);
        if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(client);
            close(server);
            continue;
        }
        noDelay(client);
        noDelay(server);
        const std::lock_guard lock(mutex_);
        sockets_.push_back(client);
        sockets_.push_back(server);
        relays_.emplace_back([this, client, server] { relay(client, server); });
        relays_.emplace_back([this, client, server] { relay(server, client); });
    }
}

// Reads as it comes and passes each piece on once it has been held for the one-way delay; a
// second thread does the sending, so that the delay does not add up along a long answer.
void DelayProxy::relay(int from, int to) {
    using Clock = std::chrono::steady_clock;
    struct Piece {
        Clock::time_point due;
        std::string bytes;
    };
    std::mutex m;
    std::condition_variable arrived;
    std::deque<Piece> queue;
    bool ended = false;
    std::thread sender([&] {
        std::unique_lock lock(m);
        for (;;) {
            arrived.wait(lock, [&] { return ended || !queue.empty(); });
            if (queue.empty())
                break;
            Piece piece = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            std::this_thread::sleep_until(piece.due);
            for (std::size_t sent = 0; sent < piece.bytes.size();) {
                const ssize_t n =
                    send(to, piece.bytes.data() + sent, piece.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            lock.lock();
        }
        shutdown(to, SHUT_WR);
    });
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(from, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        const std::lock_guard lock(m);
        queue.push_back({Clock::now() + oneWay_, std::string(buffer, static_cast<std::size_t>(n))});
        arrived.notify_one();
    }
    {
        const std::lock_guard lock(m);
        ended = true;
        arrived.notify_one();
    }
    sender.join();
}
