#include "DelayProxy.h"

#include "SendAll.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int listenSocket() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0)
        throw std::runtime_error("the proxy could not listen on 127.0.0.1");
    return fd;
}

int connectTo(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

void setNoDelay(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// One client with its server connection: client to server through a queue released after the
// delay, server to client straight through.
struct Link {
    int client;
    int server;
    std::chrono::microseconds delay;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::pair<Clock::time_point, std::string>> queue;
    bool closed = false;
    std::thread reader, writer, back;

    Link(int c, int s, std::chrono::microseconds d) : client(c), server(s), delay(d) {
        reader = std::thread([this] { readClient(); });
        writer = std::thread([this] { writeServer(); });
        back = std::thread([this] { pass(server, client); });
    }
    ~Link() {
        shutDown();
        reader.join();
        writer.join();
        back.join();
        close(client);
        close(server);
    }
    void shutDown() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        ready.notify_all();
        shutdown(client, SHUT_RDWR);
        shutdown(server, SHUT_RDWR);
    }
    void readClient() {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t got = recv(client, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                break;
            {
                std::lock_guard lock(mutex);
                queue.emplace_back(Clock::now() + delay,
                                   std::string(buffer.data(), static_cast<std::size_t>(got)));
            }
            ready.notify_one();
        }
        shutDown();
    }
    void writeServer() {
        // Wake-ups within a few microseconds of the time asked for, not the default 50.
        prctl(PR_SET_TIMERSLACK, 1UL);
        for (;;) {
            std::pair<Clock::time_point, std::string> chunk;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [this] { return closed || !queue.empty(); });
                if (queue.empty())
                    return;
                chunk = std::move(queue.front());
                queue.pop_front();
            }
            // Sleep to just before the time, then spin: a sleep alone wakes up tens of
            // microseconds late.
            std::this_thread::sleep_until(chunk.first - std::chrono::microseconds(100));
            while (Clock::now() < chunk.first) {
            }
            if (!testsupport::sendAll(server, chunk.second.data(), chunk.second.size()))
                break;
        }
        shutDown();
    }
    void pass(int from, int to) {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t got = recv(from, buffer.data(), buffer.size(), 0);
            if (got <= 0 || !testsupport::sendAll(to, buffer.data(), static_cast<std::size_t>(got)))
                break;
        }
        shutDown();
    }
};

} // namespace

struct DelayProxy::Impl {
    int listener = -1;
    std::uint16_t port = 0;
    std::uint16_t serverPort;
    std::chrono::microseconds delay;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::vector<std::unique_ptr<Link>> links;
    std::thread acceptor;

    void acceptClients() {
        for (;;) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                if (stopping)
                    return;
                continue;
            }
            const int client = accept(listener, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = connectTo(serverPort);
            if (server < 0) {
                close(client);
                continue;
            }
            setNoDelay(client);
            setNoDelay(server);
            std::lock_guard lock(mutex);
            links.push_back(std::make_unique<Link>(client, server, delay));
        }
    }
};

DelayProxy::DelayProxy(std::uint16_t serverPort, std::chrono::microseconds delay)
    : impl_(std::make_unique<Impl>()) {
    impl_->serverPort = serverPort;
    impl_->delay = delay;
    impl_->listener = listenSocket();
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length);
    impl_->port = ntohs(address.sin_port);
    impl_->acceptor = std::thread([this] { impl_->acceptClients(); });
}

DelayProxy::~DelayProxy() {
    impl_->stopping = true;
    impl_->acceptor.join();
    close(impl_->listener);
    std::lock_guard lock(impl_->mutex);
    impl_->links.clear();
}

std::uint16_t DelayProxy::port() const noexcept {
    return impl_->port;
}
